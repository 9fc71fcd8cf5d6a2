/*
 * Keeps the controls' state under one mutex and turns it into terminal output by two routes.
 * Titles and static texts become lines in the backend's queue; progress values are only stored,
 * and the backend, told of a change, reads them back through progressLine. Nothing is printed
 * before show, which queues the title and then the texts changed until then.
 */
#include "ConsoleDialog.h"

#include <algorithm>

#include "ConsoleBackend.h"

namespace platform::ui {

ConsoleDialog::ConsoleDialog(ConsoleBackend& backend, Dialog& owner, const DialogTemplate& dialogTemplate)
    : backend(backend), ownerDialog(owner), title(dialogTemplate.caption)
{
    // lastQueued starts empty, so a text set for the first time is printed even if it equals the
    // template's.
    for (const ControlTemplate& c : dialogTemplate.controls)
        controls.push_back(Control{c.kind, c.id, c.y, c.text, std::nullopt, ProgressBarState{}});
}

ConsoleDialog::~ConsoleDialog()
{
    // Prints what is still queued and makes the backend drop its pointer to this dialog while the
    // members still exist.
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
        // Queued with the mutex held, so a text set by another thread cannot get ahead of the
        // title.
        backend.queueLine(title);
        for (int id : changedBeforeShow) {
            if (Control* control = find(id))
                queueText(*control);
        }
        changedBeforeShow.clear();
    }
    backend.dialogShown(this);
}

void ConsoleDialog::queueText(Control& control)
{
    // Only an immediate repeat is dropped: A, A, B, A prints three lines.
    if (control.lastQueued == control.text)
        return;
    control.lastQueued = control.text;
    backend.queueLine(control.text);
}

void ConsoleDialog::setControlText(int id, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    Control* control = find(id);
    if (!control)
        return;
    control->text = text;
    if (control->kind != ControlTemplate::Kind::staticText)
        return;
    if (shown) {
        queueText(*control);
    } else if (std::find(changedBeforeShow.begin(), changedBeforeShow.end(), id) == changedBeforeShow.end()) {
        // Each id is noted once, at its first change; show then prints just the latest text.
        changedBeforeShow.push_back(id);
    }
}

void ConsoleDialog::setProgressRange(int id, int32_t lower, int32_t upper)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Control* control = find(id);
        if (!control || control->kind != ControlTemplate::Kind::progressBar)
            return;
        control->progress.setRange(lower, upper);
        // Before show the value is stored without a redraw; dialogShown asks for one later.
        changed = shown;
    }
    if (changed)
        backend.progressChanged();
}

void ConsoleDialog::setProgressPosition(int id, int32_t position)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Control* control = find(id);
        if (!control || control->kind != ControlTemplate::Kind::progressBar)
            return;
        control->progress.setPosition(position);
        changed = shown;
    }
    if (changed)
        backend.progressChanged();
}

ControlView ConsoleDialog::viewControl(int id) const
{
    std::lock_guard<std::mutex> lock(mutex);
    ControlView view;
    const Control* control = find(id);
    if (!control)
        return view;
    view.found = true;
    if (control->kind == ControlTemplate::Kind::progressBar) {
        view.fraction = control->progress.fraction();
        // Runs with the mutex held, so the owner's progressCaption must not call back into this
        // dialog: the mutex is not recursive.
        view.text = ownerDialog.progressCaption(id);
    } else
        view.text = control->text;
    return view;
}

std::string ConsoleDialog::progressLine() const
{
    constexpr int barWidth = 20;
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<const Control*> bars;
    for (const Control& c : controls) {
        if (c.kind == ControlTemplate::Kind::progressBar)
            bars.push_back(&c);
    }
    // Controls at the same height keep their template order.
    std::stable_sort(bars.begin(), bars.end(),
                     [](const Control* a, const Control* b) { return a->y < b->y; });
    std::string line;
    for (const Control* bar : bars) {
        const double fraction = bar->progress.fraction();
        // Rounds down, as the percentage does: 0.999 shows 19 marks and 99%, so a full bar means
        // finished.
        const int filled = static_cast<int>(fraction * barWidth);
        if (!line.empty())
            line += "  ";
        line += '[';
        line.append(static_cast<size_t>(filled), '#');
        line.append(static_cast<size_t>(barWidth - filled), '-');
        line += "] ";
        const std::string percent = std::to_string(static_cast<int>(fraction * 100));
        // Pads the number to three characters, so each bar takes 27 columns and the line does not
        // shift as values grow.
        line.append(3 - std::min<size_t>(3, percent.size()), ' ');
        line += percent + "%";
    }
    return line;
}

ConsoleDialog::Control* ConsoleDialog::find(int id)
{
    // An id of -1 finds nothing, even if controls carry it.
    if (id == -1)
        return nullptr;
    for (Control& c : controls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

const ConsoleDialog::Control* ConsoleDialog::find(int id) const
{
    return const_cast<ConsoleDialog*>(this)->find(id);
}

} // namespace platform::ui
