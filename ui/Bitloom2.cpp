/*
 * Builds the borderless progress strip, whose gauge is moved from outside and whose Cancel button
 * only raises a flag. The button stops nothing itself: running work has to poll Cancelled. Showing
 * the form clears the flag, so the form must be shown before the work starts, and an earlier
 * cancel does not carry over.
 */
#include "ui/Bitloom2.h"

using namespace platform;

TForm2* Form2 = nullptr;

TForm2::TForm2(TComponent* Owner)
    : TForm(Owner)
{
    // The stored layout, made at 96 pixels per inch.
    SetLeft(270);
    SetTop(217);
    SetBorderIcons({});
    SetBorderStyle(TFormBorderStyle::bsNone);
    SetCaption("Progress");
    SetClientWidth(393);
    SetClientHeight(41);
    SetFont({ "System", -13, clWindowText });
    SetFormStyle(TFormStyle::fsStayOnTop);
    SetPosition(TPosition::poScreenCenter);
    OnShow = [this](TObject* Sender) { FormShow(Sender); };

    const TFont PanelFont { "Arial", -13, clBlack };
    Panel1 = MakeComponent<TPanel>(this);
    Panel1->Name = "Panel1";
    Panel1->SetParent(this);
    Panel1->SetBounds(0, 0, 393, 41);
    Panel1->SetAlign(TAlign::alClient);
    Panel1->SetFont(PanelFont);

    Button1 = MakeComponent<TButton>(this);
    Button1->Name = "Button1";
    Button1->SetParent(Panel1);
    // Relative to Panel1: 320 + 65 = 385 leaves 8 pixels of the 393 at the right, matching the
    // gauge's left margin.
    Button1->SetBounds(320, 8, 65, 25);
    Button1->SetCaption("&Cancel");
    Button1->SetFont(PanelFont);
    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };

    Gauge1 = MakeComponent<TGauge>(this);
    Gauge1->Name = "Gauge1";
    Gauge1->SetParent(Panel1);
    Gauge1->SetBounds(8, 8, 305, 25);
    Gauge1->SetFont(PanelFont);
}

void TForm2::FormShow(TObject*) { Cancelled = false; }

void TForm2::Button1Click(TObject*) { Cancelled = true; }
