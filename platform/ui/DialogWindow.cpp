#include "DialogWindow.h"

#include <algorithm>

namespace platform::ui {

DialogWindow::DialogWindow(Dialog& owner, const DialogTemplate& dialogTemplate) : dialog(owner)
{
    for (const ControlTemplate& c : dialogTemplate.controls)
        controls.push_back(Control{c.kind, c.id, c.y, c.text, ProgressBarState{}, std::string()});
}

DialogWindow::Control* DialogWindow::changeable(int id)
{
    if (id == -1)
        return nullptr;
    for (Control& c : controls) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

const DialogWindow::Control* DialogWindow::find(int id) const
{
    return const_cast<DialogWindow*>(this)->changeable(id);
}

void DialogWindow::setControlText(int id, const std::string& text)
{
    Control* control = changeable(id);
    if (!control || control->kind == ControlTemplate::Kind::progressBar)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    control->text = text;
    noteChange(changedTexts, id);
}

void DialogWindow::setProgressRange(int id, int32_t lower, int32_t upper)
{
    Control* control = changeable(id);
    if (!control || control->kind != ControlTemplate::Kind::progressBar)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    control->bar.setRange(lower, upper);
    noteChange(changedBars, id);
}

void DialogWindow::setProgressPosition(int id, int32_t position)
{
    Control* control = changeable(id);
    if (!control || control->kind != ControlTemplate::Kind::progressBar)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    control->bar.setPosition(position);
    noteChange(changedBars, id);
}

void DialogWindow::noteChange(std::vector<int>& changed, int id)
{
    // Once per control however often it changes before the backend takes it.
    if (std::find(changed.begin(), changed.end(), id) == changed.end())
        changed.push_back(id);
    if (!announced)
        announced = announce();
}

DialogWindow::Changes DialogWindow::takeChanges()
{
    std::lock_guard<std::mutex> lock(mutex);
    return takeChangesLocked();
}

DialogWindow::Changes DialogWindow::takeChangesLocked()
{
    Changes changes;
    for (int id : changedTexts)
        changes.texts.emplace_back(id, changeable(id)->text);
    for (int id : changedBars)
        changes.bars.emplace_back(id, changeable(id)->bar);
    changedTexts.clear();
    changedBars.clear();
    announced = false;
    return changes;
}

std::vector<std::pair<int, std::string>> DialogWindow::refreshCaptions()
{
    std::vector<std::pair<int, std::string>> changed;
    for (Control& c : controls) {
        if (c.kind != ControlTemplate::Kind::progressBar)
            continue;
        // Asked without the lock: the program's window must not wait for a worker that holds it.
        std::string caption = dialog.progressCaption(c.id);
        std::lock_guard<std::mutex> lock(mutex);
        if (caption == c.caption)
            continue;
        c.caption = caption;
        changed.emplace_back(c.id, std::move(caption));
    }
    return changed;
}

std::string DialogWindow::captionOf(int barId) const
{
    const Control* control = find(barId);
    std::lock_guard<std::mutex> lock(mutex);
    return control ? control->caption : std::string();
}

ControlView DialogWindow::storedView(int id) const
{
    ControlView view;
    const Control* control = find(id);
    if (!control)
        return view;
    view.found = true;
    std::lock_guard<std::mutex> lock(mutex);
    if (control->kind == ControlTemplate::Kind::progressBar) {
        view.fraction = control->bar.fraction();
        view.text = control->caption;
    } else {
        view.text = control->text;
    }
    return view;
}

std::vector<ProgressBarState> DialogWindow::barsTopToBottom() const
{
    std::vector<const Control*> bars;
    for (const Control& c : controls) {
        if (c.kind == ControlTemplate::Kind::progressBar)
            bars.push_back(&c);
    }
    std::stable_sort(bars.begin(), bars.end(),
                     [](const Control* a, const Control* b) { return a->y < b->y; });
    std::vector<ProgressBarState> states;
    std::lock_guard<std::mutex> lock(mutex);
    for (const Control* bar : bars)
        states.push_back(bar->bar);
    return states;
}

} // namespace platform::ui
