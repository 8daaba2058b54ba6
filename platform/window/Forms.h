#pragma once

#include "platform/window/Controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class TMainMenu;
struct TFormImpl;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable };
enum class TBorderIcon { biSystemMenu, biMinimize, biMaximize };
using TBorderIcons = TSet<TBorderIcon>;
enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TPosition { poDesigned, poScreenCenter };

// Files dropped on a form: their local names in the order given, never none.
using TDropFilesEvent
    = std::function<void(TObject* Sender, const std::vector<std::string>& FileNames)>;

// A top-level window. Created hidden; its properties are set by the derived form's layout.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* Owner);
    ~TForm() override;

    const std::string& Caption() const;
    void SetCaption(const std::string& Value);

    // Position of the window's top-left corner on the screen.
    void SetLeft(int Value);
    void SetTop(int Value);

    // The client area, below the menu bar.
    int ClientWidth() const;
    int ClientHeight() const;
    void SetClientWidth(int Value);
    void SetClientHeight(int Value);

    // bsSingle: a fixed frame, not resizable; bsNone: no frame and no caption bar.
    TFormBorderStyle BorderStyle() const;
    void SetBorderStyle(TFormBorderStyle Value);
    TBorderIcons BorderIcons() const;
    void SetBorderIcons(TBorderIcons Value);
    TFormStyle FormStyle() const;
    void SetFormStyle(TFormStyle Value);
    // poScreenCenter centres the form at its first showing; later showings keep that place.
    TPosition Position() const;
    void SetPosition(TPosition Value);

    TMainMenu* Menu() const;
    void SetMenu(TMainMenu* Value);

    bool Visible() const;
    // Runs OnShow, then shows the window activated and brings it to the front.
    void Show();
    // Hides the window; if it was active, another visible enabled window of the program is
    // activated.
    void Hide();
    // Asks the window to close as the window manager would; closing the main form ends the
    // message loop.
    void Close();

    // Runs while the form is being shown, before its window becomes visible.
    TNotifyEvent OnShow;

    // Lets the form take local files dropped on it, as copies (never moved away from where they
    // came from); Value runs from the message loop after the drop, while the form is enabled.
    // A disabled form and data that holds no local file refuse the drop; null refuses all.
    void SetOnDropFiles(TDropFilesEvent Value);

    TFormImpl* FormImpl() const;
};

}
