// The framework's version, for mods that test it at compile time.
#pragma once

#define ZARVO_VERSION_MAJOR 0
#define ZARVO_VERSION_MINOR 2
#define ZARVO_VERSION_PATCH 24

#define ZARVO_VERSION_STRINGIFY_(x) #x
#define ZARVO_VERSION_STRINGIFY(x) ZARVO_VERSION_STRINGIFY_(x)
#define ZARVO_VERSION_TEXT                                                              \
    ZARVO_VERSION_STRINGIFY(ZARVO_VERSION_MAJOR) "." ZARVO_VERSION_STRINGIFY(ZARVO_VERSION_MINOR) "." \
        ZARVO_VERSION_STRINGIFY(ZARVO_VERSION_PATCH)
