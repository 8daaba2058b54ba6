#pragma once

#include "platform/window/Controls.h"
#include "platform/window/Forms.h"

// The progress window of the XPM commands: a gauge and a Cancel button, on top of everything.
class TForm2 : public platform::TForm {
public:
    explicit TForm2(platform::TComponent* Owner);

    platform::TPanel* Panel1;
    platform::TButton* Button1;
    platform::TGauge* Gauge1;
    // Set by Cancel; cleared each time the window is shown.
    bool Cancelled = false;

    void FormShow(platform::TObject* Sender);
    void Button1Click(platform::TObject* Sender);
};

extern TForm2* Form2;
