#include "platform/window/Application.h"
#include "ui/Bitloom1.h"
#include "ui/Bitloom2.h"
#include "ui/Resources.h"

using platform::Application;

int main(int argc, char** argv)
{
    // The platform starts: the application object and the clipboard.
    platform::TApplication Program(argc, argv);
    Application->SetTitle("Bitloom");
    Application->SetIcon(resources::ApplicationIcon());
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Application->Run();
    return 0;
}
