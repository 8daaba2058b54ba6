#include "platform/window/Application.h"

#include "platform/window/qt/Impl.h"
#include "platform/window/qt/Support.h"
#include "platform/window/qt/X11.h"

#include <QIcon>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace platform {

TApplication* Application = nullptr;

namespace {

// The system colours the program names, as Qt's widgets paint them.
std::int32_t ResolveSystemColor(int Index)
{
    QPalette::ColorRole Role;
    switch (Index) {
    case SystemColorIndex(clWindow):
        Role = QPalette::Window;
        break;
    case SystemColorIndex(clWindowText):
        Role = QPalette::WindowText;
        break;
    case SystemColorIndex(clBtnFace):
        Role = QPalette::Button;
        break;
    default:
        return -1;
    }
    return qt::FromQColor(QGuiApplication::palette().color(QPalette::Active, Role));
}

}

// Without the program's arguments Qt gets only a fixed program name.
TApplicationImpl::TApplicationImpl()
    : TApplicationImpl(Argc, Argv)
{
}

TApplicationImpl::TApplicationImpl(int& ArgCount, char** Arguments)
{
    App = std::make_unique<QApplication>(ArgCount, Arguments);
    // The main form's close ends the loop, not the last window's.
    QApplication::setQuitOnLastWindowClosed(false);
    SetSystemColorResolver(ResolveSystemColor);
    Clipboard = std::make_unique<TClipboard>();
}

TApplicationImpl::~TApplicationImpl() = default;

qt::x11::TClipboardReader* TApplicationImpl::ClipboardReader()
{
    if (!ReaderMade) {
        ReaderMade = true;
        auto Made = std::make_unique<qt::x11::TClipboardReader>();
        if (Made->Connected())
            Reader = std::move(Made);
    }
    return Reader.get();
}

void TApplicationImpl::CloseForms(TApplication& Owner)
{
    for (TForm* Form : Forms)
        Form->Impl()->Widget->hide();
    Forms.clear();
    MainForm = nullptr;
    Owner.DestroyComponents();
}

TApplication::TApplication()
    : TComponent(nullptr)
{
    assert(!Application);
    FImpl = std::make_unique<TApplicationImpl>();
    Application = this;
}

TApplication::TApplication(int& Argc, char** Argv)
    : TComponent(nullptr)
{
    assert(!Application);
    FImpl = std::make_unique<TApplicationImpl>(Argc, Argv);
    Application = this;
}

TApplication::~TApplication()
{
    FImpl->CloseForms(*this);
    FImpl->Clipboard.reset();
    FImpl->Reader.reset();
    SetSystemColorResolver(nullptr);
    FImpl->App.reset();
    Application = nullptr;
}

const std::string& TApplication::Title() const { return FImpl->Title; }

void TApplication::SetTitle(const std::string& Value)
{
    FImpl->Title = Value;
    // The application name, not the display name: Qt would add that to every caption.
    QCoreApplication::setApplicationName(qt::ToQString(Value));
}

void TApplication::SetIcon(std::span<const std::uint8_t> BmpBytes)
{
    TBitmap Icon;
    Icon.LoadFromBytes({ BmpBytes.begin(), BmpBytes.end() });
    const QImage Image = qt::BitmapToImage(Icon);
    if (!Image.isNull())
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(Image)));
}

void TApplication::AddForm(TForm* Form)
{
    FImpl->Forms.push_back(Form);
    if (!FImpl->MainForm)
        FImpl->MainForm = Form;
}

TForm* TApplication::MainForm() const { return FImpl->MainForm; }

void TApplication::Run()
{
    if (FImpl->MainForm)
        FImpl->MainForm->Show();
    if (!FImpl->Terminated)
        QApplication::exec();
    FImpl->CloseForms(*this);
}

void TApplication::ProcessMessages()
{
    // The busy commands call this after every row, and almost always nothing is waiting: then
    // it costs a poll, not an iteration of the loop.
    if (!FImpl->Pending.MayBePending())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    FImpl->Pending.Update();
}

void TApplication::QueueCall(std::function<void()> Call)
{
    // A posted event, so it waits behind the events already posted.
    QMetaObject::invokeMethod(
        FImpl->App.get(), [Call = std::move(Call)] { qt::Dispatch(Call); }, Qt::QueuedConnection);
}

void TApplication::Terminate()
{
    FImpl->Terminated = true;
    // exit, not quit: quit would ask every window to close first.
    QCoreApplication::exit(0);
}

bool TApplication::Terminated() const { return FImpl->Terminated; }

namespace {

int RunBox(const std::string& Text, const std::string& Caption, int Flags, qt::TModality Modality)
{
    qt::TModalScope Modal(Modality);
    qt::TKeptClearOfStayOnTop<QMessageBox> Box(Modal.Owner());
    Modal.Prepare(Box);
    Box.setWindowTitle(qt::ToQString(Caption));
    Box.setTextFormat(Qt::PlainText);
    Box.setText(qt::ToQString(Text));
    Box.setIcon((Flags & MB_ICONSTOP) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon);
    Box.setStandardButtons(QMessageBox::Ok);
    Modal.Run(Box);
    return IDOK;
}

}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, int Flags)
{
    // A question leaves the progress window's Cancel usable.
    return RunBox(Text, Caption, Flags, qt::TModality::SparingStayOnTop);
}

void TApplication::ShowException(const std::exception& E)
{
    RunBox(std::string(E.what()) + ".", FImpl->Title, MB_ICONSTOP, qt::TModality::WholeProgram);
}

void Halt(int ExitCode)
{
    if (Application) {
        TApplicationImpl* Impl = Application->Impl();
        Impl->CloseForms(*Application);
        Impl->Clipboard.reset();
        Impl->Reader.reset();
        SetSystemColorResolver(nullptr);
        // Qt goes down before the run time's own end, which must not find it half alive.
        Impl->App.reset();
    }
    std::fflush(nullptr);
    std::exit(ExitCode);
}

}
