/*
 * Turns a dialog's changes into lines of text: the title and the static texts go into the
 * backend's queue, which the backend prints when it drains it. Until show() nothing is queued;
 * title, changed texts and extra lines wait, then go out in that order. Bars are not queued: the
 * backend asks progressLine() for them at each redraw.
 */
#include "ConsoleDialog.h"

#include <algorithm>

#include "ConsoleBackend.h"

namespace platform::ui {

ConsoleDialog::ConsoleDialog(ConsoleBackend& backend, Dialog& owner, const DialogTemplate& dialogTemplate)
    : DialogWindow(owner, dialogTemplate), backend(backend), title(dialogTemplate.caption)
{
}

ConsoleDialog::~ConsoleDialog()
{
    // Prints what is still queued and, if this is the dialog whose bars are drawn, clears their
    // line and forgets the pointer.
    backend.dialogGone(this);
}

void ConsoleDialog::setIcon(const IconResource&) {}

void ConsoleDialog::setTitle(const std::string& newTitle)
{
    std::lock_guard<std::mutex> lock(mutex);
    title = newTitle;
    if (shown && lastQueuedTitle != title) {
        lastQueuedTitle = title;
        backend.queueLine(title);
    }
}

void ConsoleDialog::show()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (shown)
            return;
        shown = true;
        lastQueuedTitle = title;
        backend.queueLine(title);
        queueTexts(takeChangesLocked());
        for (const std::string& line : linesBeforeShow)
            backend.queueLine(line);
        linesBeforeShow.clear();
    }
    // Comes last, so the title and the first lines are in the queue before the loop can draw this
    // dialog's bars.
    backend.dialogShown(this);
}

bool ConsoleDialog::announce()
{
    // Before show the changes wait for it; after, each is printed as it comes.
    if (!shown)
        return false;
    const Changes changes = takeChangesLocked();
    queueTexts(changes);
    if (!changes.bars.empty())
        backend.progressChanged();
    return false;
}

void ConsoleDialog::queueTexts(const Changes& changes)
{
    for (const auto& [id, text] : changes.texts) {
        if (find(id)->kind != ControlTemplate::Kind::staticText)
            continue;
        // A text that went from A to B and back to A before it was taken would otherwise be
        // printed twice in a row.
        auto last = lastQueued.find(id);
        if (last != lastQueued.end() && last->second == text)
            continue;
        lastQueued[id] = text;
        backend.queueLine(text);
    }
}

void ConsoleDialog::printLine(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!shown) {
        linesBeforeShow.push_back(text);
        return;
    }
    // The texts changed before the line are printed before it.
    queueTexts(takeChangesLocked());
    backend.queueLine(text);
}

ControlView ConsoleDialog::viewControl(int id) const
{
    ControlView view = storedView(id);
    const Control* control = find(id);
    if (control && control->kind == ControlTemplate::Kind::progressBar)
        view.text = owner().progressCaption(id);
    return view;
}

std::string ConsoleDialog::progressLine() const
{
    constexpr int barWidth = 20;
    std::string line;
    for (const ProgressBarState& bar : barsTopToBottom()) {
        // Marks and percentage are cut, not rounded, so only a full bar says 100%: 0.999 gives 19
        // of 20 marks and 99%.
        const double fraction = bar.fraction();
        const int filled = static_cast<int>(fraction * barWidth);
        if (!line.empty())
            line += "  ";
        line += '[';
        line.append(static_cast<size_t>(filled), '#');
        line.append(static_cast<size_t>(barWidth - filled), '-');
        line += "] ";
        const std::string percent = std::to_string(static_cast<int>(fraction * 100));
        // Pads to three digits (two spaces before 5, none before 100), so the line keeps its
        // length as the bars fill.
        line.append(3 - std::min<size_t>(3, percent.size()), ' ');
        line += percent + "%";
    }
    return line;
}

} // namespace platform::ui
