#include "platform/Dialog.h"

#include "DialogBackend.h"
#include "UiBackend.h"

namespace platform::ui {

Dialog::Dialog() = default;

Dialog::~Dialog() = default;

bool Dialog::create(const DialogTemplate& dialogTemplate)
{
    // The old window goes before its successor is made, so a failed create leaves the dialog with
    // none.
    backend.reset();
    backend = UiBackend::instance().createDialog(*this, dialogTemplate);
    return backend != nullptr;
}

void Dialog::setIcon(const IconResource& icon)
{
    if (backend)
        backend->setIcon(icon);
}

void Dialog::setTitle(const std::string& title)
{
    if (backend)
        backend->setTitle(title);
}

void Dialog::show()
{
    if (backend)
        backend->show();
}

void Dialog::setControlText(int id, const std::string& text)
{
    if (backend)
        backend->setControlText(id, text);
}

void Dialog::setProgressRange(int id, int32_t lower, int32_t upper)
{
    if (backend)
        backend->setProgressRange(id, lower, upper);
}

void Dialog::setProgressPosition(int id, int32_t position)
{
    if (backend)
        backend->setProgressPosition(id, position);
}

void Dialog::printLine(const std::string& text)
{
    if (backend)
        backend->printLine(text);
}

ControlView Dialog::viewControl(int id) const
{
    return backend ? backend->viewControl(id) : ControlView{};
}

} // namespace platform::ui
