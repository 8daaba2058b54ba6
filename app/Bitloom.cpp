#include "app/CommandLine.h"
#include "files/KeptBytes.h"
#include "platform/window/Application.h"
#include "ui/Bitloom1.h"
#include "ui/Bitloom2.h"
#include "ui/Resources.h"

#include <cstdio>
#include <string>

using platform::Application;

namespace {

// Standard output must take the whole text, or the answer counts as failed.
int Print(const std::string& Text)
{
    const bool Written = std::fputs(Text.c_str(), stdout) >= 0;
    return std::fflush(stdout) == 0 && Written ? 0 : 1;
}

int UsageError(const std::string& Error)
{
    std::fprintf(
        stderr, "Bitloom: %s\nTry 'Bitloom --help' for more information.\n", Error.c_str());
    return 2;
}

}

int main(int Argc, char** Argv)
{
    // Help and version need no display, so they come before the window system starts.
    switch (app::EarlyAnswer(Argc, Argv)) {
    case app::TEarlyAnswer::Help:
        return Print(app::HelpText());
    case app::TEarlyAnswer::Version:
        return Print(app::VersionText());
    case app::TEarlyAnswer::None:
        break;
    }

    // A command line that cannot be followed needs no display to say so.
    if (const app::TStartRequest Preview = app::PreviewArguments(Argc, Argv);
        !Preview.Error.empty())
        return UsageError(Preview.Error);

    // Without a display the window system would end the process with an abort of its own.
    if (const std::string Problem = platform::DisplayProblem(Argc, Argv); !Problem.empty()) {
        std::fprintf(stderr, "Bitloom: %s\n", Problem.c_str());
        return 1;
    }

    // The platform starts: the application object and the clipboard; the window system takes
    // its own options out of the arguments.
    platform::TApplication Program(Argc, Argv);
    const app::TStartRequest Request = app::ParseArguments(Argc, Argv);
    if (!Request.Error.empty())
        return UsageError(Request.Error);
    Application->SetTitle("Bitloom");
    Application->SetIcon(resources::ApplicationIcon());
    // A save in place that a kill cut short is undone before the window shows: the file gets
    // its old bytes back, and the user is told, on standard error and in a box once the window
    // is up.
    for (const platform::TCutSave& Save : platform::RestoreCutSaves()) {
        const std::string Text = platform::CutSaveText(Save);
        std::fprintf(stderr, "Bitloom: %s\n", Text.c_str());
        Application->QueueCall(
            [Text] { Application->MessageBox(Text + ".", Application->Title(), platform::MB_OK); });
    }
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    // The file opens from the message loop, once the window is up, like a command: its errors
    // are reported in the same box.
    if (Request.FileName)
        Application->QueueCall([FileName = *Request.FileName] { Form1->OpenFile(FileName); });
    Application->Run();
    return 0;
}
