#pragma once

#include "platform/window/Classes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

struct TControlImpl;
class TWinControl;

enum class TAlign { alNone, alClient };

// A font as the layouts give it: face, height in pixels (negative: character height), colour.
struct TFont {
    std::string Name = "System";
    int Height = -13;
    TColor Color = clWindowText;
};

// A visible element of a window.
class TControl : public TComponent {
public:
    ~TControl() override;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

    TAlign Align() const;
    void SetAlign(TAlign Value);

    // A disabled control takes no mouse or keyboard input.
    bool Enabled() const;
    void SetEnabled(bool Value);

    TWinControl* Parent() const;
    // Places the control on Parent (its window is then a child of Parent's).
    void SetParent(TWinControl* Value);

    const TFont& Font() const;
    void SetFont(const TFont& Value);

    TColor Color() const;
    void SetColor(TColor Value);

    TControlImpl* Impl() const { return FImpl.get(); }

protected:
    TControl(TComponent* Owner, std::unique_ptr<TControlImpl> Impl);

private:
    std::unique_ptr<TControlImpl> FImpl;
};

// A control that can hold other controls.
class TWinControl : public TControl {
protected:
    using TControl::TControl;
};

// Shows a picture at its natural size from its top-left corner, the control's colour elsewhere.
class TImage : public TControl {
public:
    explicit TImage(TComponent* Owner);
    ~TImage() override;

    // The picture shown; the control repaints whenever it changes.
    TPicture* Picture() { return FPicture.get(); }

private:
    std::unique_ptr<TPicture> FPicture;
};

// A plain panel: raised 1-pixel outer bevel, button-face colour, no caption.
class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* Owner);
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* Owner);

    // The caption; "&" marks the access key.
    const std::string& Caption() const;
    void SetCaption(const std::string& Value);

    // Runs when the button is pressed, by mouse, by Space or by its access key.
    TNotifyEvent OnClick;
};

// A horizontal percentage bar with a frame and its value as text, combined by exclusive-or.
class TGauge : public TControl {
public:
    explicit TGauge(TComponent* Owner);

    std::int32_t Progress() const;
    // Takes Value only if it differs and lies within MinValue..MaxValue (0..100), and then
    // repaints at once, without the event queue.
    void SetProgress(std::int32_t Value);

    std::int32_t MinValue() const { return 0; }
    std::int32_t MaxValue() const { return 100; }
};

}
