/*
 * Puts the data into bit-reversed order, then merges transforms of length 2, 4, 8 and so on in
 * place; the result is not scaled.
 */
#include "iq/Fft.h"

#include <numbers>
#include <utility>

namespace tonkarel::iq {

void Fft(std::span<std::complex<double>> data) {
    const std::size_t n = data.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        // Counts j up from its top bit: with n = 8 it runs 4, 2, 6, 1, 5, 3, 7 as i goes from 1 to
        // 7.
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Swapping only when i < j handles each pair once; a second swap would undo the first.
        if (i < j) std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> turn = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k, turn *= step) {
                const std::complex<double> odd = data[start + k + length / 2] * turn;
                data[start + k + length / 2] = data[start + k] - odd;
                data[start + k] += odd;
            }
        }
    }
}

}  // namespace tonkarel::iq
