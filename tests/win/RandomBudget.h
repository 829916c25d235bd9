// Randomized tests under Wine: a seeded generator and a time budget.
//   TUMBLET_RANDOM_SECONDS  how long a randomized test runs (each test has
//                           its own short default for the ordinary run)
//   TUMBLET_RANDOM_SEED     the seed; without it 1, or one from the clock
//                           when a time budget is given (a longer run)
// A failing test reports its seed so that the run can be repeated.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

class Random {
public:
    explicit Random(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}

    uint32_t Next() {
        // xorshift32
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0 .. n-1 (0 when n is 0).
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    // length bytes, each from lo to hi.
    std::string Bytes(int length, int lo, int hi) {
        std::string out(static_cast<size_t>(length), '\0');
        for (char& c : out) c = static_cast<char>(lo + Below(hi - lo + 1));
        return out;
    }

private:
    uint32_t state_;
};

struct RandomBudget {
    uint32_t Seed = 1;
    DWORD Milliseconds = 0;
    DWORD Start = 0;

    static RandomBudget FromEnvironment(double defaultSeconds) {
        RandomBudget b;
        const char* seconds = std::getenv("TUMBLET_RANDOM_SECONDS");
        const char* seed = std::getenv("TUMBLET_RANDOM_SEED");
        const double s = seconds && *seconds ? std::atof(seconds) : defaultSeconds;
        b.Milliseconds = static_cast<DWORD>(s * 1000);
        if (seed && *seed) b.Seed = static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
        else if (seconds && *seconds) b.Seed = GetTickCount() | 1u;
        b.Start = GetTickCount();
        return b;
    }
    bool Spent() const { return GetTickCount() - Start >= Milliseconds; }
};
