#pragma once

#include "platform/window/Forms.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct TApplicationImpl;

// Flags of MessageBox.
inline constexpr int MB_OK = 0x0000;
inline constexpr int MB_ICONSTOP = 0x0010;
inline constexpr int IDOK = 1;

// Why the window system cannot start with these arguments (no display is set, or the one set
// cannot be reached), or an empty text when it can; asked before TApplication, which would end
// the process. Throws only std::bad_alloc.
std::string DisplayProblem(int Argc, const char* const* Argv);

// The program as a whole: its title, its forms and the message loop.
class TApplication : public TComponent {
public:
    // Starts the window system (handed no command-line arguments) and the clipboard.
    TApplication();
    // Starts the window system with the program's arguments, which must outlive the
    // application; the window system takes the options it knows out of Argc and Argv.
    TApplication(int& Argc, char** Argv);
    ~TApplication() override;

    const std::string& Title() const;
    // Names the application to the window system and captions the error reports.
    void SetTitle(const std::string& Value);

    // The icon the system shows for the application, from the bytes of a BMP image.
    void SetIcon(std::span<const std::uint8_t> BmpBytes);

    // Creates a form owned by the application and stores it in Reference; the first form
    // created becomes the main form.
    template <class T> void CreateForm(T*& Reference)
    {
        auto Form = std::make_unique<T>(this);
        Reference = Form.get();
        AddForm(Reference);
        InsertComponent(std::move(Form));
    }

    TForm* MainForm() const;

    // Shows the main form and dispatches messages until the main form is closed or Terminate
    // is called; then hides and destroys the forms.
    void Run();
    // Dispatches every message already queued, then returns at once; never waits.
    void ProcessMessages();
    // Runs Call once from the message loop, behind the messages already waiting, through the
    // dispatch that reports what it throws; never at once.
    void QueueCall(std::function<void()> Call);
    // Asks the message loop to end after the running command has returned.
    void Terminate();
    bool Terminated() const;

    // A modal message box with Text and Caption; Flags MB_OK is a single OK button and no icon,
    // MB_ICONSTOP adds the stop icon.
    // A window that stays on top of the others (the progress window) stays usable meanwhile,
    // and the box goes above it, placed clear of it where the screen has room.
    int MessageBox(const std::string& Text, const std::string& Caption, int Flags);

    // The default report of an error: a box captioned with the title, the message with "."
    // appended, a stop icon and OK; all the program's windows are disabled while it is open.
    void ShowException(const std::exception& E);

    TApplicationImpl* Impl() const { return FImpl.get(); }

private:
    void AddForm(TForm* Form);
    std::unique_ptr<TApplicationImpl> FImpl;
};

// The program's application object, valid while a TApplication exists.
extern TApplication* Application;

// Ends the program at once with ExitCode: the forms are destroyed and the clipboard released,
// no close query runs, and control never returns.
[[noreturn]] void Halt(int ExitCode);

}
