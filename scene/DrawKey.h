// Everything one frame's drawing of some nodes depends on, as raw bytes: two
// frames whose keys are equal draw those nodes to the same pixels. Made anew
// every frame, so the bytes live in the key itself (a node's key is about 65
// bytes) and a cleared key keeps the room it had.
#pragma once

#include <QVarLengthArray>

#include <cstring>

class DrawKey
{
public:
    // Values go in with their exact bits, so 0.1 and 0.1 + 1e-17 differ.
    template <typename T>
    void add(const T& value)
    {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_bytes.append(bytes, qsizetype(sizeof(T)));
    }

    void add(const DrawKey& other) { m_bytes.append(other.m_bytes.constData(), other.m_bytes.size()); }
    void clear() { m_bytes.clear(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    bool operator==(const DrawKey& other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const DrawKey& other) const { return !(m_bytes == other.m_bytes); }

private:
    QVarLengthArray<char, 96> m_bytes;
};
