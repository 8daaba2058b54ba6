#pragma once

#include "platform/window/Application.h"
#include "ui/Bitloom1.h"
#include "ui/Bitloom2.h"

#include <QApplication>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// A visible top-level window of the program with the caption Title, or null.
inline QWidget* VisibleWindow(const QString& Title)
{
    for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->isVisible() && Window->windowTitle() == Title)
            return Window;
    return nullptr;
}

// Fresh main and progress windows for every test, the main window shown as at start.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainForm = std::make_unique<TForm1>(platform::Application);
        ProgressForm = std::make_unique<TForm2>(platform::Application);
        Form1 = MainForm.get();
        Form2 = ProgressForm.get();
        Form1->Show();
        platform::Application->ProcessMessages();
    }
    void TearDown() override
    {
        Form1 = nullptr;
        Form2 = nullptr;
    }

    std::unique_ptr<TForm1> MainForm;
    std::unique_ptr<TForm2> ProgressForm;
};
