#pragma once

#include "model/UserPreferences.h"

#include <functional>

namespace vorlen {

// What a row shows and where its change goes: a control keeps no value of
// its own, it reads through `read` and writes through `write`.
template<typename T>
struct SettingsBinding {
    std::function<T()> read;
    std::function<void(T)> write;
};

// Binds a row to one preference: the one way a row of the settings pages
// writes a preference. A change that needs more than the write (sync, the
// shelf size) goes through its pane's controller instead.
template<typename T>
SettingsBinding<T> bindPreference(UserPreferences& preferences, T (UserPreferences::*get)() const,
    void (UserPreferences::*set)(T))
{
    return { [&preferences, get] { return (preferences.*get)(); },
        [&preferences, set](T value) { (preferences.*set)(value); } };
}

// A switch that shows the opposite of its preference ("Capture" over "paused").
inline SettingsBinding<bool> inverted(SettingsBinding<bool> binding)
{
    return { [read = std::move(binding.read)] { return !read(); },
        [write = std::move(binding.write)](bool on) { write(!on); } };
}

} // namespace vorlen
