// What the volume of the drivers directory allows, learnt before the run acts on it.
#pragma once

#include "WString.h"

struct VolumeFacts {
    bool readOnly = false;   // mounted or marked read-only: no rename or delete can succeed
    bool hibernated = false; // its hiberfil.sys holds a hibernated (or Fast Startup) Windows
};

VolumeFacts VolumeOf(const WString& directory);
