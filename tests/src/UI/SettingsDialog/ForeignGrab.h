#pragma once

// Holds a key combination on the test X server as another application would (a passive grab on the
// root window through a connection of its own), for as long as the object lives.
class ForeignGrab
{
public:
    // The key by its X key symbol; modifiers in X's masks (ForeignGrab::CONTROL | ForeignGrab::ALT).
    ForeignGrab(unsigned long keySym, unsigned modifiers);
    ~ForeignGrab();
    ForeignGrab(ForeignGrab const&) = delete;
    ForeignGrab& operator=(ForeignGrab const&) = delete;

    bool IsOpen() const { return m_display != nullptr; }

    static const unsigned SHIFT = 1u << 0;
    static const unsigned CONTROL = 1u << 2;
    static const unsigned ALT = 1u << 3;

private:
    void* m_display;
    unsigned long m_keySym;
    unsigned m_modifiers;
};
