/*
 * Owns objects and hands out integer handles for them, so that a handle whose object has gone
 * yields null instead of a dangling pointer. insert fills a freed slot or grows the table; find
 * and remove decode the handle and compare its generation with the slot's; remove moves that
 * generation on before the slot can be used again.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace window_system {

// Slot + generation handles. A freed slot's generation moves on, so an old
// handle never names the object that reuses the slot; a slot whose generation
// would wrap is retired instead.
template <typename T>
class HandleTable {
  public:
    // The limit counts slots, retired ones included. It must not exceed 65535, because slot + 1
    // has to fit in a handle's low 16 bits.
    explicit HandleTable(std::size_t limit) : m_limit(limit) {}

    // Returns 0 when the table is full.
    std::uintptr_t insert(std::unique_ptr<T> object) {
        std::uint32_t slot;
        if (!m_free.empty()) {
            slot = m_free.back();
            m_free.pop_back();
        } else {
            if (m_slots.size() >= m_limit) return 0;
            slot = static_cast<std::uint32_t>(m_slots.size());
            m_slots.push_back({});
        }
        Slot& s = m_slots[slot];
        s.object = std::move(object);
        ++m_live;
        return encode(slot, s.generation);
    }

    T* find(std::uintptr_t handle) const {
        std::uint32_t slot;
        std::uint32_t generation;
        if (!decode(handle, slot, generation)) return nullptr;
        const Slot& s = m_slots[slot];
        return s.generation == generation ? s.object.get() : nullptr;
    }

    std::unique_ptr<T> remove(std::uintptr_t handle) {
        std::uint32_t slot;
        std::uint32_t generation;
        if (!decode(handle, slot, generation)) return nullptr;
        Slot& s = m_slots[slot];
        // The object test matters for a retired slot, whose generation stays at the maximum with
        // nothing in it.
        if (s.generation != generation || !s.object) return nullptr;
        // Ownership passes to the caller, so the object outlives its handle until the caller lets
        // it go.
        std::unique_ptr<T> out = std::move(s.object);
        --m_live;
        if (++s.generation != max_generation) m_free.push_back(slot);
        return out;
    }

    std::size_t live() const { return m_live; }

    template <typename F>
    void for_each(F&& f) const {
        for (std::uint32_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].object) f(encode(i, m_slots[i].generation), *m_slots[i].object);
    }

    std::vector<std::uintptr_t> handles() const {
        // A snapshot, for loops whose body may destroy entries; look each handle up again with
        // find before using it.
        std::vector<std::uintptr_t> out;
        for_each([&](std::uintptr_t h, const T&) { out.push_back(h); });
        return out;
    }

  private:
    static constexpr std::uint32_t max_generation = 0xFFFFFFFFu;
    struct Slot {
        std::uint32_t generation = 1;
        std::unique_ptr<T> object;
    };

    // Low 16 bits: slot + 1, so no handle is 0; the rest: the generation.
    static std::uintptr_t encode(std::uint32_t slot, std::uint32_t generation) {
        // Slot 2 in generation 1 becomes 0x10003.
        return (static_cast<std::uintptr_t>(generation) << 16) | (slot + 1);
    }
    bool decode(std::uintptr_t handle, std::uint32_t& slot, std::uint32_t& generation) const {
        std::uintptr_t low = handle & 0xFFFF;
        if (low == 0) return false;
        slot = static_cast<std::uint32_t>(low - 1);
        generation = static_cast<std::uint32_t>(handle >> 16);
        // encode never sets these bits; the 32-bit cast above drops them, so without this test
        // such a number would pass for a real handle.
        if ((handle >> 48) != 0) return false;
        return slot < m_slots.size();
    }

    std::size_t m_limit;
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_free;
    std::size_t m_live = 0;
};

}  // namespace window_system
