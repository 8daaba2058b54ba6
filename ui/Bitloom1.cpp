/*
 * Builds the main window in code and carries out its menu commands on one shared picture, the
 * bitmap inside Image1. The Open and Save commands first run a dialog that the BMP and XPM
 * variants share, so they set its title and filter before each run. Dropped files and OpenFile
 * skip the dialog and join the same two private openers, chosen by the file's content or name. The
 * XPM commands hold a TBusyState for their whole work, and its row callback carries Cancel back
 * into the scan or the read.
 */
#include "ui/Bitloom1.h"

#include "files/Files.h"
#include "files/TextFiles.h"
#include "formats/Format.h"
#include "formats/xpm/XpmReader.h"
#include "formats/xpm/XpmWriter.h"
#include "platform/window/Application.h"
#include "platform/window/Clipbrd.h"
#include "ui/Bitloom2.h"
#include "ui/BusyState.h"
#include "ui/Resources.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace platform;

TForm1* Form1 = nullptr;

namespace {

// Labels and patterns alternate between the bars, so each string makes two entries in the dialog's
// file type list.
constexpr const char* kBitmapFilter = "Bitmaps|*.bmp|All files (*.*)|*.*";
constexpr const char* kXpmFilter = "XPM files|*.xpm|All files (*.*)|*.*";

// Items appear in the order of the calls, since each one is added to Parent here. A null OnClick,
// as File1 has, makes an item that only opens its submenu.
TMenuItem* AddItem(TComponent* Owner, TMenuItem* Parent, const char* Name, const char* Caption,
    TNotifyEvent OnClick)
{
    auto* Item = MakeComponent<TMenuItem>(Owner);
    Item->Name = Name;
    Item->SetCaption(Caption);
    Item->OnClick = std::move(OnClick);
    Parent->Add(Item);
    return Item;
}

}

TForm1::TForm1(TComponent* Owner)
    : TForm(Owner)
{
    // The stored layout, made at 96 pixels per inch.
    SetCaption("Bitloom");
    SetLeft(30);
    SetTop(365);
    SetClientWidth(180);
    SetClientHeight(180);
    SetBorderStyle(TFormBorderStyle::bsSingle);
    SetBorderIcons({ TBorderIcon::biSystemMenu, TBorderIcon::biMinimize });
    SetColor(clWindow);
    SetFont({ "System", -13, clWindowText });

    Image1 = MakeComponent<TImage>(this);
    Image1->Name = "Image1";
    Image1->SetParent(this);
    Image1->SetBounds(0, 0, 180, 180);
    Image1->SetAlign(TAlign::alClient);
    auto Picture = resources::BuiltInPicture();
    Image1->Picture()->Bitmap()->LoadFromBytes({ Picture.begin(), Picture.end() });

    MainMenu1 = MakeComponent<TMainMenu>(this);
    MainMenu1->Name = "MainMenu1";
    // Binds a member function to this form as an event handler. Method is captured by value
    // because the handlers run long after the constructor has returned.
    auto Handler = [this](void (TForm1::*Method)(TObject*)) {
        return [this, Method](TObject* Sender) { (this->*Method)(Sender); };
    };
    TMenuItem* Bar = MainMenu1->Items();
    File1 = AddItem(this, Bar, "File1", "&File", nullptr);
    Open1 = AddItem(this, File1, "Open1", "&Open BMP", Handler(&TForm1::Open1Click));
    Save1 = AddItem(this, File1, "Save1", "&Save BMP", Handler(&TForm1::Save1Click));
    OpenXPM1 = AddItem(this, File1, "OpenXPM1", "O&pen XPM", Handler(&TForm1::OpenXPM1Click));
    SaveXPM1 = AddItem(this, File1, "SaveXPM1", "Sa&ve XPM", Handler(&TForm1::SaveXPM1Click));
    Exit1 = AddItem(this, File1, "Exit1", "&Exit", Handler(&TForm1::Exit1Click));
    Edit1 = AddItem(this, Bar, "Edit1", "&Edit", Handler(&TForm1::Edit1Click));
    Paste1 = AddItem(this, Edit1, "Paste1", "&Paste", Handler(&TForm1::Paste1Click));
    Copy1 = AddItem(this, Edit1, "Copy1", "&Copy", Handler(&TForm1::Copy1Click));
    SetMenu(MainMenu1);

    OpenDialog1 = MakeComponent<TOpenDialog>(this);
    OpenDialog1->Name = "OpenDialog1";
    OpenDialog1->Options = { TOpenOption::ofHideReadOnly, TOpenOption::ofFileMustExist };
    SaveDialog1 = MakeComponent<TSaveDialog>(this);
    SaveDialog1->Name = "SaveDialog1";
    SaveDialog1->Options = { TOpenOption::ofOverwritePrompt, TOpenOption::ofHideReadOnly,
        TOpenOption::ofAllowMultiSelect };
    ColorDialog1 = MakeComponent<TColorDialog>(this);
    ColorDialog1->Name = "ColorDialog1";
    ColorDialog1->Color = clBtnFace;

    SetOnDropFiles([this](TObject* Sender, const std::vector<std::string>& FileNames) {
        FormDropFiles(Sender, FileNames);
    });
}

void TForm1::Open1Click(TObject*)
{
    OpenDialog1->Title = "Open BMP";
    OpenDialog1->Filter = kBitmapFilter;
    if (!OpenDialog1->Execute())
        return;
    OpenBitmapFile(OpenDialog1->FileName);
}

void TForm1::OpenBitmapFile(const std::string& FileName)
{
    Image1->Picture()->Bitmap()->LoadFromFile(FileName);
}

void TForm1::Exit1Click(TObject*) { Halt(0); }

void TForm1::Paste1Click(TObject*) { Image1->Picture()->Bitmap()->Assign(*Clipboard()); }

// Runs when the Edit menu itself is chosen, so Paste reflects what the clipboard holds at that
// moment.
void TForm1::Edit1Click(TObject*) { Paste1->SetEnabled(Clipboard()->HasFormat(CF_BITMAP)); }

void TForm1::Copy1Click(TObject*) { Clipboard()->Assign(*Image1->Picture()->Bitmap()); }

void TForm1::Save1Click(TObject*)
{
    SaveDialog1->Title = "Save BMP";
    SaveDialog1->Filter = kBitmapFilter;
    if (!SaveDialog1->Execute())
        return;
    Image1->Picture()->Bitmap()->SaveToFile(SaveDialog1->FileName);
}

void TForm1::SaveXPM1Click(TObject*)
{
    SaveDialog1->Title = "Save XPM";
    SaveDialog1->Filter = kXpmFilter;
    if (!SaveDialog1->Execute())
        return;
    // Created after the dialog has closed, and its destructor ends the busy state on every way
    // out, the early return and exceptions included.
    TBusyState Busy;
    xpm::TXpmExport Export;
    // A false result ends the command before the writer below is constructed, so a cancelled scan
    // leaves an existing file of that name untouched.
    if (!Export.Scan(*Image1->Picture()->Bitmap(),
            [&Busy](int Row, int RowCount) { return Busy.RowDone(Row, RowCount); }))
        return;
    TTextWriter File(SaveDialog1->FileName);
    Export.Write(SaveDialog1->FileName, File);
    File.Close();
}

void TForm1::OpenXPM1Click(TObject*)
{
    OpenDialog1->Title = "Open XPM";
    OpenDialog1->Filter = kXpmFilter;
    if (!OpenDialog1->Execute())
        return;
    OpenXpmFile(OpenDialog1->FileName);
}

void TForm1::OpenXpmFile(const std::string& FileName)
{
    // Declared before the reader so that a file that fails to open still ends the busy state as
    // the exception unwinds.
    TBusyState Busy;
    TTextReader File(FileName);
    TBitmap NewBitmap;
    // Cancel on the progress window stays usable during the questions and ends the reading
    // after the question in hand; the picture then stays as it was.
    auto AskColor = [this](const xpm::TColorRequest& Request) -> std::optional<TColor> {
        Application->MessageBox(Request.Question, "Select Color", MB_OK);
        // Cancel may already have been pressed while the question box was open; the colour dialog
        // is then skipped.
        if (!Form2->Cancelled)
            ColorDialog1->Execute();
        // Checked again because Cancel also works while the colour dialog is open. The result of
        // Execute is not used: without a cancel, the answer is whatever colour the dialog then
        // holds.
        if (Form2->Cancelled)
            return std::nullopt;
        return ColorDialog1->Color;
    };
    // Reading into a separate bitmap keeps the old picture when the reader throws or a question is
    // cancelled. A cancel between rows still returns true: stopped after row 40 of 100, the new
    // picture replaces the old one with its unread rows white.
    if (xpm::ReadXpm(File, NewBitmap, AskColor,
            [&Busy](int Row, int RowCount) { return Busy.RowDone(Row, RowCount); }))
        Image1->Picture()->Bitmap()->Assign(std::move(NewBitmap));
    File.Close();
}

namespace {

// The content decides, as it does for the converter; a file that cannot be read (none, no
// regular file, no permission) goes by its name, and the command then reports why.
bool IsXpmFile(const std::string& FileName)
{
    TInputFile File;
    TBytes Head;
    // Both calls give a value that tests true on failure, so the content is examined only when
    // opening and reading both succeeded.
    if (!File.Open(FileName) && !File.ReadHead(Head, xpm::kXpmHeadSize)) {
        // The window opens no PNG file: one goes by its name, as any other content does.
        const std::optional<formats::TFormat> Format = formats::RecogniseFormat(Head);
        if (Format == formats::TFormat::Bmp)
            return false;
        if (Format == formats::TFormat::Xpm)
            return true;
    }
    // Takes the last four characters, or the whole name when it is shorter; without the min, the
    // unsigned subtraction would wrap for a name such as "ab". "PIC.XPM" has 7 characters, so the
    // copy starts at 3 and gives ".XPM".
    std::string Extension
        = FileName.substr(FileName.size() - std::min<std::size_t>(4, FileName.size()));
    // Folds ASCII letters only, so the result does not depend on the locale.
    for (char& C : Extension)
        C = (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
    return Extension == ".xpm";
}

}

void TForm1::OpenFile(const std::string& FileName)
{
    if (IsXpmFile(FileName))
        OpenXpmFile(FileName);
    else
        OpenBitmapFile(FileName);
}

void TForm1::FormDropFiles(TObject*, const std::vector<std::string>& FileNames)
{
    // The list must hold at least one name, as front has no meaning on an empty vector.
    OpenFile(FileNames.front());
}
