#include "platform/window/Classes.h"
#include "platform/window/Controls.h"
#include "platform/window/Forms.h"
#include "platform/window/qt/Impl.h"

#include <QPointer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Notes its name in a log when it is destroyed.
class TNoted : public TComponent {
public:
    TNoted(TComponent* Owner, std::vector<std::string>& Log, std::string Label)
        : TComponent(Owner)
        , Log(Log)
        , Label(std::move(Label))
    {
    }
    ~TNoted() override { Log.push_back(Label); }

private:
    std::vector<std::string>& Log;
    std::string Label;
};

TEST(ComponentTest, OwnerDestroysLastCreatedFirst)
{
    std::vector<std::string> Log;
    {
        TComponent Owner(nullptr);
        auto* First = MakeComponent<TNoted>(&Owner, Log, "first");
        MakeComponent<TNoted>(First, Log, "first's own");
        MakeComponent<TNoted>(&Owner, Log, "second");
        MakeComponent<TNoted>(&Owner, Log, "third");
        EXPECT_EQ(First->Owner(), &Owner);
    }
    // A component's own destructor runs before it destroys what it owns.
    EXPECT_EQ(Log, (std::vector<std::string> { "third", "second", "first", "first's own" }));
}

TEST(ComponentTest, ControlWhoseParentGoesFirst)
{
    // The gauge sits on a panel created after it, so the panel (and the widget the gauge's
    // widget is a child of) is destroyed first.
    TForm Form(nullptr);
    auto* Gauge = MakeComponent<TGauge>(&Form);
    auto* Panel = MakeComponent<TPanel>(&Form);
    Panel->SetParent(&Form);
    Gauge->SetParent(Panel);
    QPointer<QWidget> GaugeWidget = Gauge->Impl()->Widget.data();
    Form.Show();
    Form.DestroyComponents();
    EXPECT_TRUE(GaugeWidget.isNull());
}

}
