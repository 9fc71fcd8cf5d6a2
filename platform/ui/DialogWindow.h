// What the window behind a Dialog keeps in every backend: the template's
// controls, what the program last set for each (a text, a bar's range and
// position, a bar's caption) and which of those changes are not on screen yet.
// The setters are safe from any thread and never wait for the main thread:
// they store the change under the window's lock and, once until the changes
// are taken, ask the backend to show them (announce); the backend takes them
// all at once (takeChanges) when it shows them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/DialogBackend.h"
#include "platform/ui/ProgressBarState.h"

namespace platform::ui {

class DialogWindow : public DialogBackend {
public:
    // A text goes to a static text or a button, a range or a position to a
    // bar; an id the template lacks (or -1) is no control and is ignored.
    void setControlText(int id, const std::string& text) final;
    void setProgressRange(int id, int32_t lower, int32_t upper) final;
    void setProgressPosition(int id, int32_t position) final;

    // The program's window this one stands for.
    Dialog& owner() const { return dialog; }

protected:
    DialogWindow(Dialog& owner, const DialogTemplate& dialogTemplate);

    // A control of the template. Its kind, id and place never change after
    // construction; what it shows is guarded by the mutex.
    struct Control {
        ControlTemplate::Kind kind;
        int id;
        int y;                // dialog units from the top of the window
        std::string text;     // a static text's or a button's
        ProgressBarState bar; // a bar's
        std::string caption;  // a bar's, as refreshCaptions last found it
    };

    // The changes not taken yet: each control once, with its latest value, in
    // the order of its first change.
    struct Changes {
        std::vector<std::pair<int, std::string>> texts;
        std::vector<std::pair<int, ProgressBarState>> bars;
    };

    // Mutex held: there are changes to show and none announced since the last
    // take. True when the backend will take them (a repaint is scheduled, a
    // message posted); false asks again at the next change.
    virtual bool announce() = 0;
    Changes takeChanges();
    Changes takeChangesLocked(); // mutex held

    // Main thread: asks the program's window for each bar's caption; answers
    // the bars whose caption changed since the last time, with the new one.
    std::vector<std::pair<int, std::string>> refreshCaptions();
    std::string captionOf(int barId) const;

    // What the program set for a control (a bar's text: its caption), without
    // its place on screen; not found for an id that is no control.
    ControlView storedView(int id) const;
    // The bars' states from the top of the window down.
    std::vector<ProgressBarState> barsTopToBottom() const;

    // Null for -1 and for an id the template lacks.
    const Control* find(int id) const;
    // In template order; the list itself never changes after construction.
    const std::vector<Control>& allControls() const { return controls; }

    mutable std::mutex mutex;

private:
    Control* changeable(int id);
    void noteChange(std::vector<int>& changed, int id); // mutex held

    Dialog& dialog;
    std::vector<Control> controls;
    std::vector<int> changedTexts; // ids, in order of first change
    std::vector<int> changedBars;
    bool announced = false;
};

} // namespace platform::ui
