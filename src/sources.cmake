# sources.cmake -- the demo's code that every build of it compiles, the native demo and
# the web page alike: the fixed GL state, the timeline, the music cues, the assets, the
# particle pool and the scenes. Paths are from the checkout's root. What a build does its
# own way (the entry point, the event pump and exit, the sound layer, the X11 window)
# each build lists beside these.
set(DEMO_SHARED_SOURCES
    src/display.cpp
    src/timeline.cpp
    src/music.cpp
    src/assets/bmp.cpp
    src/assets/textures.cpp
    src/assets/display_lists.cpp
    src/effects/particles.cpp
    src/effects/opening.cpp
    src/effects/chase.cpp
    src/effects/pong.cpp
    src/effects/orbit.cpp
    src/effects/fountains.cpp
    src/effects/scroller.cpp
    src/effects/greetings.cpp
)
