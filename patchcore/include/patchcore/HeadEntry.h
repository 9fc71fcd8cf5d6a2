// The "Head" element of a patch list; nothing reads its attributes.
#pragma once

#include "patchcore/Element.h"

class HeadEntry : public Element {
public:
    HeadEntry() : Element("Head") {}
};
