// One of the media-player interface's two D-Bus interfaces as the bus sees
// it: its methods, signals and properties with their signatures. Introspection
// is written from it, and every call and property Set is checked against it
// before it reaches the show, so a value of the wrong type changes nothing.
#pragma once

#include <QString>

#include <initializer_list>

struct MprisInterface
{
    struct Method
    {
        const char* name;
        // The arguments' D-Bus signatures, one character each ("ox"), and
        // their names, separated by spaces.
        const char* signature;
        const char* argumentNames;
    };
    struct Property
    {
        const char* name;
        const char* signature;
        bool writable;
    };

    const char* name;
    std::initializer_list<Method> methods;
    std::initializer_list<Method> emits;
    std::initializer_list<Property> properties;

    const Method* method(const QString& member) const;
    const Property* property(const QString& member) const;

    // The <interface> element of introspection data.
    QString introspection() const;
};
