#include "dialogs/Digest.h"

#include <cmath>

namespace {

// The digest's fixed constants. Never change them: every package made so far
// stores digests computed with these values.
constexpr uint32_t DigestSeed = 0x7C3A91E5u;  // the generator's state at the start
constexpr uint32_t BoundB1 = 0xFFFFFFFFu;     // bound of the first draw
constexpr uint32_t BoundB2 = 0xFFFFFFFFu;     // bound of the final draw
// Per-byte bound: (sin(c) + A) * M, with sin(c) + A between 1 and 3, so every
// bound lies between 6.5e8 and 1.95e9: positive and below 2^31. For the bytes
// 1 to 255 the product stays at least 0.0028 away from an integer, so rounding
// differences between floating-point libraries cannot change a truncated
// bound; for byte 0 it is the exact integer 1.3e9.
constexpr float ConstantA = 2.0f;
constexpr float ConstantM = 650000000.0f;

constexpr uint32_t GeneratorFactor = 134775813u;

// A 32-bit linear congruential generator. draw(n) steps it and scales the
// new state into 0 .. n-1 (0 when n is 0).
class DigestGenerator {
public:
    explicit DigestGenerator(uint32_t seed) : state_(seed) {}
    uint32_t Draw(uint32_t bound) {
        state_ = state_ * GeneratorFactor + 1u;
        return static_cast<uint32_t>((static_cast<uint64_t>(state_) * bound) >> 32);
    }

private:
    uint32_t state_;
};

uint32_t ByteBound(unsigned char c) {
    // Sum and product in extended precision, then truncation toward zero.
    long double bound = (std::sin(static_cast<long double>(c)) + static_cast<long double>(ConstantA)) *
                        static_cast<long double>(ConstantM);
    return static_cast<uint32_t>(static_cast<int32_t>(bound));
}

}  // namespace

uint32_t DigestPassword(const std::string& text) {
    DigestGenerator generator(DigestSeed);
    uint32_t acc = generator.Draw(BoundB1);

    size_t first = 0;
    size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
    for (size_t i = first; i < last; ++i) acc += generator.Draw(ByteBound(static_cast<unsigned char>(text[i])));

    DigestGenerator final(acc);
    return final.Draw(BoundB2);
}

bool IsPortablePassword(const std::string& text) {
    bool visible = false;
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
        visible = visible || c != ' ';
    }
    return visible;
}

std::string DigestSettingText(const std::string& text) {
    return std::to_string(static_cast<int32_t>(DigestPassword(text)));
}
