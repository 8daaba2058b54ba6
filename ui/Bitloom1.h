#pragma once

#include "platform/window/Controls.h"
#include "platform/window/Dialogs.h"
#include "platform/window/Forms.h"
#include "platform/window/Menus.h"

#include <string>
#include <vector>

// The main window: the picture, the menu, and every command of the program.
class TForm1 : public platform::TForm {
public:
    explicit TForm1(platform::TComponent* Owner);

    platform::TImage* Image1;
    platform::TMainMenu* MainMenu1;
    platform::TMenuItem* File1;
    platform::TMenuItem* Open1;
    platform::TMenuItem* Save1;
    platform::TMenuItem* Edit1;
    platform::TMenuItem* Paste1;
    platform::TMenuItem* Copy1;
    platform::TMenuItem* OpenXPM1;
    platform::TMenuItem* SaveXPM1;
    platform::TOpenDialog* OpenDialog1;
    platform::TMenuItem* Exit1;
    platform::TSaveDialog* SaveDialog1;
    platform::TColorDialog* ColorDialog1;

    void Open1Click(platform::TObject* Sender);
    void Exit1Click(platform::TObject* Sender);
    void Paste1Click(platform::TObject* Sender);
    void Edit1Click(platform::TObject* Sender);
    void Copy1Click(platform::TObject* Sender);
    void Save1Click(platform::TObject* Sender);
    void SaveXPM1Click(platform::TObject* Sender);
    void OpenXPM1Click(platform::TObject* Sender);

    // Opens FileName as Open BMP or Open XPM does once its dialog has returned, the one whose
    // files it holds by its first bytes (formats::RecogniseFormat); when they do not tell (no
    // such file, a PNG file, or none of them), a name ending in ".xpm" goes to Open XPM and any
    // other to Open BMP, which then report the error. Throws what those commands throw.
    void OpenFile(const std::string& FileName);

private:
    // What Open BMP and Open XPM do with the file chosen in their dialog.
    void OpenBitmapFile(const std::string& FileName);
    void OpenXpmFile(const std::string& FileName);
    // A file dropped on the window opens as OpenFile does; of several, the first.
    void FormDropFiles(platform::TObject* Sender, const std::vector<std::string>& FileNames);
};

extern TForm1* Form1;
