#pragma once

#include "platform/window/Classes.h"

#include <memory>
#include <string>

namespace platform {

enum class TOpenOption { ofOverwritePrompt, ofHideReadOnly, ofAllowMultiSelect, ofFileMustExist };
using TOpenOptions = TSet<TOpenOption>;

// The modal dialog that asks for a file to open.
class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* Owner);
    ~TOpenDialog() override;

    // The dialog's caption for its next run.
    std::string Title;
    // Alternating descriptions and patterns separated by "|"; "*.*" matches every file.
    std::string Filter;
    // The chosen file's full path; kept between runs, and shown again at the next one.
    std::string FileName;
    TOpenOptions Options;

    // Runs the dialog, owned by the application, with the first filter selected. Returns true
    // and sets FileName when the user confirms (the first file when several are selected),
    // false when the user cancels.
    bool Execute();

protected:
    TOpenDialog(TComponent* Owner, bool ForSaving);

private:
    bool ForSaving;
    // The dialog of the last run, hidden: taken down once the loop is back from the command it
    // was opened for, at the latest at the next run or with the component.
    std::unique_ptr<struct TClosedFileDialog> FClosed;
};

// The modal dialog that asks for a file name to save to.
class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* Owner);
};

// The modal dialog that asks for a colour.
class TColorDialog : public TComponent {
public:
    explicit TColorDialog(TComponent* Owner);

    // The colour the dialog opens with; after OK the chosen colour, after Cancel unchanged.
    TColor Color = clBlack;

    // Runs the dialog; true after OK. Like MessageBox it leaves a window that stays on top
    // (the progress window) usable, and is never covered by it.
    bool Execute();
};

}
