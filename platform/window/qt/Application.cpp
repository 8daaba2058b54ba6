#include "platform/window/Application.h"

#include "platform/window/qt/Impl.h"
#include "platform/window/qt/Support.h"
#include "platform/window/qt/X11.h"

#include <QAbstractEventDispatcher>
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
    // The windows are small, and a picture through X's shared memory makes the next painting of
    // the same place wait for the server: the gauge's hundred paintings cost three times as
    // much. A user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    App = std::make_unique<QApplication>(ArgCount, Arguments);
    // A modal dialog's loop may take up descriptors or timers the notes do not know; each of
    // its iterations tells so (ProcessMessages notes the loop again after its own).
    if (QAbstractEventDispatcher* Dispatcher = QCoreApplication::eventDispatcher())
        LoopAwake = QObject::connect(
            Dispatcher, &QAbstractEventDispatcher::awake, App.get(), [this] { Pending.Forget(); });
    // The main form's close ends the loop, not the last window's.
    QApplication::setQuitOnLastWindowClosed(false);
    SetSystemColorResolver(ResolveSystemColor);
    Clipboard = std::make_unique<TClipboard>();
}

TApplicationImpl::~TApplicationImpl() { QObject::disconnect(LoopAwake); }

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
    // The busy commands call this after every row, and almost always nothing is waiting. Events
    // posted to this thread (a queued call, a click the program makes) are delivered at once;
    // the loop itself runs only when the window system, a descriptor or a timer may have
    // something, so an idle row costs a look at the clock and at an empty queue.
    if (!FImpl->Pending.MayBePending()) {
        QCoreApplication::sendPostedEvents();
        return;
    }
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
