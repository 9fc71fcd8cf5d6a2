// The display query lives on the user-interface side: it needs the window
// system (X11 with RandR), which the files, processes and internet services do not.
#include "platform/SystemInfo.h"

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform {
namespace {

// The mode of the primary output, else of the first output that shows one.
bool randrMode(Display* display, DisplayMode& mode)
{
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase))
        return false;
    Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return false;
    bool found = false;
    RROutput primary = XRRGetOutputPrimary(display, root);
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (int i = 0; i < resources->noutput && !found; ++i) {
            RROutput output = resources->outputs[i];
            if (pass == 0 && output != primary)
                continue;
            XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
            if (!info)
                continue;
            if (info->crtc) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc);
                if (crtc && crtc->mode) {
                    mode.deviceName.assign(info->name, static_cast<size_t>(info->nameLen));
                    mode.width = static_cast<int>(crtc->width);
                    mode.height = static_cast<int>(crtc->height);
                    for (int m = 0; m < resources->nmode; ++m) {
                        const XRRModeInfo& modeInfo = resources->modes[m];
                        if (modeInfo.id == crtc->mode && modeInfo.hTotal && modeInfo.vTotal) {
                            double hz = static_cast<double>(modeInfo.dotClock) /
                                        (static_cast<double>(modeInfo.hTotal) * modeInfo.vTotal);
                            // A mode line is the server's word: an absurd one must not overflow.
                            if (hz >= 0 && hz < 1e9)
                                mode.frequency = static_cast<int>(hz + 0.5);
                        }
                    }
                    found = true;
                }
                if (crtc)
                    XRRFreeCrtcInfo(crtc);
            }
            XRRFreeOutputInfo(info);
        }
    }
    XRRFreeScreenResources(resources);
    return found;
}

} // namespace

bool currentDisplayMode(DisplayMode& mode)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return false;
    Display* display = XOpenDisplay(name);
    if (!display)
        return false;
    int screen = DefaultScreen(display);
    mode = DisplayMode{};
    if (!randrMode(display, mode)) {
        mode.deviceName = DisplayString(display);
        mode.width = DisplayWidth(display, screen);
        mode.height = DisplayHeight(display, screen);
    }
    mode.bitsPerPixel = DefaultDepth(display, screen);
    XCloseDisplay(display);
    return true;
}

} // namespace platform
