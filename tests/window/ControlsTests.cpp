/*
 * Checks the gauge, image, panel and button controls through the Qt widgets behind them. The
 * fixtures build a small form, show it and run the message loop once, so that the first paints are
 * over before a test starts. Behaviour is then read from the control, from the widget reached
 * through Impl(), or from paint events counted by an event filter. The gauge's drawing is tested
 * apart from any form: RenderGauge returns an image whose pixels are compared with the expected
 * frame, bar and text.
 */
#include "platform/window/Application.h"
#include "platform/window/Controls.h"
#include "platform/window/qt/GaugeRender.h"
#include "platform/window/qt/Impl.h"
#include "platform/window/qt/Support.h"

#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace platform;

namespace {

// Both constants carry full alpha because QImage::pixel returns the alpha byte too.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
    // Counting starts here, so earlier paints are left out. Qt drops the filter when this object
    // is destroyed, so a counter may live on the stack and go before its widget.
    explicit TPaintCounter(QWidget* Widget) { Widget->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint)
            ++Count;
        // Returning false passes the event on, so the widget still paints while it is being
        // counted.
        return false;
    }
};

// The progress window's arrangement: a borderless form, a panel filling it, a gauge on the panel.
class GaugeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBorderStyle(TFormBorderStyle::bsNone);
        Form->SetClientWidth(393);
        Form->SetClientHeight(41);
        Panel = MakeComponent<TPanel>(Form.get());
        Panel->SetParent(Form.get());
        Panel->SetAlign(TAlign::alClient);
        Gauge = MakeComponent<TGauge>(Form.get());
        Gauge->SetParent(Panel);
        // The same size that the drawing tests hand to RenderGauge.
        Gauge->SetBounds(8, 8, 305, 25);
        Gauge->SetFont(kGaugeFont);
        Form->Show();
        // Handles the paints caused by showing the form, which would otherwise be counted in a
        // test.
        Application->ProcessMessages();
    }

    const TFont kGaugeFont { "Arial", -13, clBlack };
    // The form owns the panel and the gauge, so the two plain pointers below are valid only as
    // long as it lives.
    std::unique_ptr<TForm> Form;
    TPanel* Panel = nullptr;
    TGauge* Gauge = nullptr;
};

struct TProgressCase {
    std::int32_t Value;
    std::int32_t Expected;
    bool Repainted;
};

TEST_F(GaugeTest, TakesOnlyNewValuesWithinRangeAndRepaintsAtOnce)
{
    const TProgressCase Cases[] = {
        { 37, 37, false }, // the same value
        { -1, 37, false },
        { 101, 37, false },
        { 0, 0, true },
        { 100, 100, true },
        { 38, 38, true },
    };
    EXPECT_EQ(Gauge->Progress(), 0);
    for (const TProgressCase& Case : Cases) {
        // Each case starts from 37, whatever the case before it left behind.
        Gauge->SetProgress(37);
        // Made after the value is set to 37, so that the repaint for that step is not counted.
        TPaintCounter Paints(Gauge->Impl()->Widget);
        Gauge->SetProgress(Case.Value);
        // Values out of range are ignored, not clamped: -1 leaves 37 rather than 0, and 101 leaves
        // 37 rather than 100.
        EXPECT_EQ(Gauge->Progress(), Case.Expected) << "value " << Case.Value;
        // Counted before any message is dispatched.
        EXPECT_EQ(Paints.Count > 0, Case.Repainted) << "value " << Case.Value;
    }
}

TEST_F(GaugeTest, ReportsItsValueAsAProgressBar)
{
    Gauge->SetProgress(42);
    // The cast gives null for any other kind of widget, and the assertion then ends the test
    // before the pointer is used.
    auto* Bar = qobject_cast<QProgressBar*>(Gauge->Impl()->Widget.data());
    ASSERT_NE(Bar, nullptr);
    EXPECT_EQ(Bar->minimum(), 0);
    EXPECT_EQ(Bar->maximum(), 100);
    EXPECT_EQ(Bar->value(), 42);
}

// One progress value and where its bar must end. For 99, 304 x 99 / 100 = 300.96, so the bar
// covers the columns up to 299 and column 300 is the first one after it.
struct TBarCase {
    std::int32_t Progress;
    // floor(304 * Progress / 100): the first column after the bar.
    int BarEnd;
};

// googletest finds this by argument-dependent lookup to name the parameter in its output, so it
// must stay in the namespace of TBarCase.
void PrintTo(const TBarCase& Case, std::ostream* Out) { *Out << "progress " << Case.Progress; }

class GaugeDrawingTest : public ::testing::TestWithParam<TBarCase> {
protected:
    static QImage Render(std::int32_t Progress)
    {
        return qt::RenderGauge(QSize(305, 25), Progress, qt::ToQFont({ "Arial", -13, clBlack }));
    }
};

// The frame is black at every value, and BarEnd counts from column 0, which belongs to it. At
// progress 1 BarEnd is 3, so columns 1 and 2 are black and 3 to 303 are white.
TEST_P(GaugeDrawingTest, FrameAndBar)
{
    const QImage Image = Render(GetParam().Progress);
    ASSERT_EQ(Image.size(), QSize(305, 25));
    for (int X = 0; X < 305; ++X) {
        EXPECT_EQ(Image.pixel(X, 0), kBlack) << "top frame at " << X;
        EXPECT_EQ(Image.pixel(X, 24), kBlack) << "bottom frame at " << X;
    }
    for (int Y = 0; Y < 25; ++Y) {
        EXPECT_EQ(Image.pixel(0, Y), kBlack) << "left frame at " << Y;
        EXPECT_EQ(Image.pixel(304, Y), kBlack) << "right frame at " << Y;
    }
    // The inner rows next to the frame hold no text.
    for (int Y : { 1, 23 })
        for (int X = 1; X < 304; ++X)
            EXPECT_EQ(Image.pixel(X, Y), X < GetParam().BarEnd ? kBlack : kWhite)
                << "x " << X << " y " << Y;
}

TEST_P(GaugeDrawingTest, TextIsCentredAndInvertsWhatItCovers)
{
    const int BarEnd = GetParam().BarEnd;
    const QImage Image = Render(GetParam().Progress);
    // Starts null and grows into the smallest rectangle around all text pixels.
    QRect Text;
    for (int Y = 1; Y < 24; ++Y) {
        for (int X = 1; X < 304; ++X) {
            const QRgb Pixel = Image.pixel(X, Y);
            // Text has to be drawn without smoothing, since a grey pixel could not be told apart
            // as text or ground below.
            ASSERT_TRUE(Pixel == kBlack || Pixel == kWhite) << "grey at " << X << ", " << Y;
            const bool OverBar = X < BarEnd;
            // A text pixel is one that differs from its ground: white over the bar, black beyond
            // it. At 50, a white pixel in column 150 is text and a white one in column 160 is
            // background.
            if ((Pixel == kWhite) == OverBar)
                Text |= QRect(X, Y, 1, 1);
        }
    }
    ASSERT_FALSE(Text.isEmpty());
    // Columns 0 to 304 have their middle at 152 and rows 0 to 24 at 12. The margin of 3 leaves
    // room for the uneven shapes of the glyphs.
    EXPECT_NEAR(Text.center().x(), 152, 3);
    EXPECT_NEAR(Text.center().y(), 12, 3);
}

// At 0 the inside is all background; at 100 the bar ends at column 304, the right frame, and so
// fills the inside.
INSTANTIATE_TEST_SUITE_P(RealSize, GaugeDrawingTest,
    ::testing::Values(TBarCase { 0, 0 }, TBarCase { 1, 3 }, TBarCase { 50, 152 },
        TBarCase { 99, 300 }, TBarCase { 100, 304 }));

TEST(GaugeTextTest, BlackOverBackgroundAndWhiteOverBar)
{
    // At 50 the bar ends in the middle of the text "50%".
    const QImage Image
        = qt::RenderGauge(QSize(305, 25), 50, qt::ToQFont({ "Arial", -13, clBlack }));
    // Both counts leave out the frame, whose black pixels would pass for text over the background.
    int WhiteOverBar = 0;
    int BlackOverBackground = 0;
    for (int Y = 2; Y < 23; ++Y)
        for (int X = 1; X < 304; ++X) {
            if (X < 152 && Image.pixel(X, Y) == kWhite)
                ++WhiteOverBar;
            if (X >= 152 && Image.pixel(X, Y) == kBlack)
                ++BlackOverBackground;
        }
    EXPECT_GT(WhiteOverBar, 0);
    EXPECT_GT(BlackOverBackground, 0);
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBorderStyle(TFormBorderStyle::bsNone);
        Form->SetClientWidth(10);
        Form->SetClientHeight(8);
        Form->SetColor(clWindow);
        Image = MakeComponent<TImage>(Form.get());
        Image->SetParent(Form.get());
        Image->SetAlign(TAlign::alClient);
        // A 4 x 3 picture: red, green, blue, white in every row.
        platform::TPixels Pixels;
        // Red is in the lowest byte of a pixel here, so 0x0000FF is red and 0xFF0000 is blue.
        for (int Y = 0; Y < 3; ++Y)
            for (std::uint32_t Pixel : { 0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFu })
                Pixels.push_back(Pixel);
        Image->Picture()->Bitmap()->SetPixelData(4, 3, Pixels, {});
        Form->Show();
        Application->ProcessMessages();
    }

    // grab() makes the widget paint, so a paint count has to be read before this is called.
    QImage Shown() const { return Image->Impl()->Widget->grab().toImage(); }

    std::unique_ptr<TForm> Form;
    TImage* Image = nullptr;
};

TEST_F(ImageTest, DrawsThePictureFromTheTopLeftAndTheFormColourElsewhere)
{
    const QImage Picture = Shown();
    ASSERT_EQ(Picture.size(), QSize(10, 8));
    EXPECT_EQ(Picture.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(Picture.pixel(1, 2), qRgb(0, 255, 0));
    EXPECT_EQ(Picture.pixel(2, 1), qRgb(0, 0, 255));
    EXPECT_EQ(Picture.pixel(3, 0), qRgb(255, 255, 255));
    const QRgb Background = qt::ToQColor(clWindow).rgb();
    // Column 4 and row 3 are the first ones outside the 4 x 3 picture, so a stretched or centred
    // picture would fail here.
    EXPECT_EQ(Picture.pixel(4, 0), Background);
    EXPECT_EQ(Picture.pixel(0, 3), Background);
    EXPECT_EQ(Picture.pixel(9, 7), Background);
}

TEST_F(ImageTest, RepaintsOnChangeAndNeverResizes)
{
    TPaintCounter Paints(Image->Impl()->Widget);
    // Larger than the client area: cut off, nothing resized.
    TPixels Pixels(30 * 20, 0xFFFFFF);
    // Row 7, column 9 is the last pixel inside the 10 x 8 client area. It shows up in that corner
    // only if the picture is cut off and not scaled down.
    Pixels[7 * 30 + 9] = RGB(1, 2, 3);
    Image->Picture()->Bitmap()->SetPixelData(30, 20, std::move(Pixels), {});
    // The image may wait for the message loop to repaint, while the gauge's test counts before any
    // message is handled.
    Application->ProcessMessages();
    EXPECT_GT(Paints.Count, 0);
    EXPECT_EQ(Image->Width(), 10);
    EXPECT_EQ(Image->Height(), 8);
    EXPECT_EQ(Form->ClientWidth(), 10);
    EXPECT_EQ(Form->ClientHeight(), 8);
    EXPECT_EQ(Shown().pixel(9, 7), qRgb(1, 2, 3));
}

TEST(PanelTest, RaisedOnePixelBevelOnButtonFace)
{
    TForm Form(nullptr);
    Form.SetBorderStyle(TFormBorderStyle::bsNone);
    Form.SetClientWidth(20);
    Form.SetClientHeight(10);
    auto* Panel = MakeComponent<TPanel>(&Form);
    Panel->SetParent(&Form);
    Panel->SetAlign(TAlign::alClient);
    Form.Show();
    const QImage Picture = Panel->Impl()->Widget->grab().toImage();
    // The edge colours come from the widget's own palette, so the test holds under any desktop
    // theme.
    const QPalette Palette = Panel->Impl()->Widget->palette();
    EXPECT_EQ(Picture.pixel(0, 5), Palette.color(QPalette::Light).rgb());
    EXPECT_EQ(Picture.pixel(10, 0), Palette.color(QPalette::Light).rgb());
    EXPECT_EQ(Picture.pixel(19, 5), Palette.color(QPalette::Dark).rgb());
    EXPECT_EQ(Picture.pixel(10, 9), Palette.color(QPalette::Dark).rgb());
    // One pixel in from two opposite corners the face colour already shows, so the bevel is no
    // wider than one pixel.
    EXPECT_EQ(Picture.pixel(1, 1), qt::ToQColor(clBtnFace).rgb());
    EXPECT_EQ(Picture.pixel(18, 8), qt::ToQColor(clBtnFace).rgb());
}

TEST(ButtonTest, ClickRunsOnClickWithTheButtonAsSender)
{
    TForm Form(nullptr);
    auto* Button = MakeComponent<TButton>(&Form);
    Button->SetParent(&Form);
    Button->SetCaption("&Cancel");
    TObject* Sender = nullptr;
    Button->OnClick = [&Sender](TObject* From) { Sender = From; };
    auto* Push = qobject_cast<QPushButton*>(Button->Impl()->Widget.data());
    ASSERT_NE(Push, nullptr);
    EXPECT_EQ(Push->text(), QStringLiteral("&Cancel"));
    // In a Qt dialog either flag can let the Enter key press the button.
    EXPECT_FALSE(Push->isDefault());
    EXPECT_FALSE(Push->autoDefault());
    // click() emits its signal before it returns, so Sender is set without showing the form or
    // running the loop.
    Push->click();
    EXPECT_EQ(Sender, Button);
}

}
