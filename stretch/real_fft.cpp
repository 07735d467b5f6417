/*
 * Wraps FFTW's real transforms so that a spectrum of N bins fits in the N-element buffer it came
 * from. Each object runs a shared plan between the caller's buffer and its own complex bins, then
 * repacks them. The products work directly on packed spectra, treating the first and last elements
 * as real bins. Correlations chain these steps: transform, multiply by a conjugate, transform
 * back.
 */
#include "stretch/real_fft.h"

#include <cmath>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include <fftw3.h>

namespace {

// Rounds up for other sizes: 1024 gives 10, 1000 also 10, and 1 gives 0.
int32_t orderOf(int32_t size)
{
    int32_t k = 0;
    while ((int64_t(1) << k) < size)
        ++k;
    return k;
}

// Packed order to and from FFTW's half-complex array of N/2 + 1 bins.
template <typename T> void unpack(const T* packed, T* bins, int32_t n)
{
    // The bins at 0 and N/2 of a real signal have no imaginary part, so the packed form leaves it
    // out and it is restored as zero. For N = 8, packed[7] goes to bins[8].
    bins[0] = packed[0];
    bins[1] = 0;
    for (int32_t k = 1; k < n / 2; ++k) {
        bins[2 * k] = packed[2 * k - 1];
        bins[2 * k + 1] = packed[2 * k];
    }
    if (n > 1) {
        bins[n] = packed[n - 1];
        bins[n + 1] = 0;
    }
}

template <typename T> void pack(const T* bins, T* packed, int32_t n)
{
    packed[0] = bins[0];
    for (int32_t k = 1; k < n / 2; ++k) {
        packed[2 * k - 1] = bins[2 * k];
        packed[2 * k] = bins[2 * k + 1];
    }
    if (n > 1)
        packed[n - 1] = bins[n];
}

// FFTW_ESTIMATE plans without timing trial transforms. FFTW_UNALIGNED is needed because the plans
// later run on callers' buffers of whatever alignment.
const unsigned planFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;

struct Plans {
    void* forward = nullptr;
    void* inverse = nullptr;
};

// One pair of plans per size and precision for the whole process: planning costs far more
// than a short stream's transforms, and the new-array execute calls may share a plan between
// threads. The plans take any arrays (unaligned, out of place, as they were made); sizes are
// powers of two, so there are few of them. They go when the library is unloaded.
class PlanCache {
public:
    ~PlanCache()
    {
        for (auto& [size, plans] : singles_) {
            fftwf_destroy_plan(static_cast<fftwf_plan>(plans.forward));
            fftwf_destroy_plan(static_cast<fftwf_plan>(plans.inverse));
        }
        for (auto& [size, plans] : doubles_) {
            fftw_destroy_plan(static_cast<fftw_plan>(plans.forward));
            fftw_destroy_plan(static_cast<fftw_plan>(plans.inverse));
        }
    }

    template <typename T> Plans get(int32_t size)
    {
        // FFTW's planner is not thread-safe: plans are made under the lock.
        std::lock_guard<std::mutex> hold(lock_);
        auto& made = madeFor<T>();
        auto found = made.find(size);
        if (found != made.end())
            return found->second;
        // These arrays serve planning only; execution names its own. They must be distinct, since
        // a plan made out of place may only run out of place.
        std::vector<T> scratch(static_cast<size_t>(size));
        std::vector<T> complex(static_cast<size_t>(size) + 2);
        Plans plans;
        if constexpr (std::is_same_v<T, float>) {
            auto* bins = reinterpret_cast<fftwf_complex*>(complex.data());
            plans.forward = fftwf_plan_dft_r2c_1d(size, scratch.data(), bins, planFlags);
            plans.inverse = fftwf_plan_dft_c2r_1d(size, bins, scratch.data(), planFlags);
            // A failed pair is released and not stored, so a later request for that size plans
            // again.
            if (!plans.forward || !plans.inverse) {
                if (plans.forward)
                    fftwf_destroy_plan(static_cast<fftwf_plan>(plans.forward));
                if (plans.inverse)
                    fftwf_destroy_plan(static_cast<fftwf_plan>(plans.inverse));
                throw -1;
            }
        } else {
            auto* bins = reinterpret_cast<fftw_complex*>(complex.data());
            plans.forward = fftw_plan_dft_r2c_1d(size, scratch.data(), bins, planFlags);
            plans.inverse = fftw_plan_dft_c2r_1d(size, bins, scratch.data(), planFlags);
            if (!plans.forward || !plans.inverse) {
                if (plans.forward)
                    fftw_destroy_plan(static_cast<fftw_plan>(plans.forward));
                if (plans.inverse)
                    fftw_destroy_plan(static_cast<fftw_plan>(plans.inverse));
                throw -1;
            }
        }
        made.emplace(size, plans);
        return plans;
    }

private:
    template <typename T> std::map<int32_t, Plans>& madeFor()
    {
        if constexpr (std::is_same_v<T, float>)
            return singles_;
        else
            return doubles_;
    }

    std::mutex lock_;
    std::map<int32_t, Plans> singles_;
    std::map<int32_t, Plans> doubles_;
};

template <typename T> Plans cachedPlans(int32_t size)
{
    // The static belongs to the template instance, so float and double each have a cache and a
    // lock. That suffices because FFTW's two precisions are separate libraries with separate
    // planners.
    static PlanCache cache;
    return cache.get<T>(size);
}

} // namespace

int32_t powerOfTwoAtLeast(int32_t n, int32_t least)
{
    // The start value must be a power of two above zero, as doubling zero would never end, and n
    // at most 2^30 to stay within int32_t. For n = 1000 and least = 256 the result is 1024.
    int32_t size = least;
    while (size < n)
        size *= 2;
    return size;
}

RealFft::RealFft(int32_t size) : order_(orderOf(size)), size_(size), complex_(size_t(size) + 2)
{
    const Plans plans = cachedPlans<float>(size);
    forwardPlan_ = plans.forward;
    inversePlan_ = plans.inverse;
}

// The plans belong to the cache and may be in use by other objects, so none is destroyed here.
RealFft::~RealFft() = default;

void RealFft::forward(float* buffer)
{
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan_), buffer,
                          reinterpret_cast<fftwf_complex*>(complex_.data()));
    pack(complex_.data(), buffer, size_);
}

void RealFft::inverse(float* buffer)
{
    unpack(buffer, complex_.data(), size_);
    // FFTW's complex-to-real transform may overwrite its input, which here is only the object's
    // own bins.
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan_), reinterpret_cast<fftwf_complex*>(complex_.data()),
                          buffer);
    const float scale = 1.0f / float(size_);
    for (int32_t i = 0; i < size_; ++i)
        buffer[i] *= scale;
}

// Multiplying spectra convolves circularly, so callers wanting a linear result must zero-pad or
// discard the wrapped part. Each bin is read before it is written, so out may be h or x. The size
// must be at least 2, to keep the two real bins in different elements.
void RealFft::multiply(const float* h, const float* x, float* out) const
{
    out[0] = h[0] * x[0];
    for (int32_t k = 1; k < size_ / 2; ++k) {
        float hr = h[2 * k - 1], hi = h[2 * k], xr = x[2 * k - 1], xi = x[2 * k];
        out[2 * k - 1] = hr * xr - hi * xi;
        out[2 * k] = hr * xi + hi * xr;
    }
    out[size_ - 1] = h[size_ - 1] * x[size_ - 1];
}

// Writes N/2 + 1 values, one per bin. Index k never passes the elements still to be read, so out
// may be x.
void RealFft::magnitude(const float* x, float* out) const
{
    out[0] = x[0];
    for (int32_t k = 1; k < size_ / 2; ++k)
        out[k] = std::sqrt(x[2 * k - 1] * x[2 * k - 1] + x[2 * k] * x[2 * k]);
    out[size_ / 2] = x[size_ - 1];
}

void RealFft::powerInPlace(float* x) const
{
    x[0] *= x[0];
    for (int32_t k = 1; k < size_ / 2; ++k) {
        x[2 * k - 1] = x[2 * k - 1] * x[2 * k - 1] + x[2 * k] * x[2 * k];
        // Power has no phase; with zero imaginary parts the packed layout stays valid for an
        // inverse transform.
        x[2 * k] = 0.0f;
    }
    x[size_ - 1] *= x[size_ - 1];
}

void RealFft::crossCorrelate(float* a, float* b)
{
    forward(a);
    forward(b);
    b[0] *= a[0];
    for (int32_t k = 1; k < size_ / 2; ++k) {
        // Negating a's imaginary part conjugates it, which turns convolution into correlation.
        // With size 8, a pulse at 2 in a and at 5 in b peaks at lag 3; swapped, lag -3 wraps to
        // index 5.
        float ar = a[2 * k - 1], ai = -a[2 * k], br = b[2 * k - 1], bi = b[2 * k];
        b[2 * k - 1] = ar * br - ai * bi;
        b[2 * k] = ar * bi + ai * br;
    }
    b[size_ - 1] *= a[size_ - 1];
    inverse(b);
}

RealFftDouble::RealFftDouble(int32_t size) : size_(size), complex_(size_t(size) + 2)
{
    const Plans plans = cachedPlans<double>(size);
    forwardPlan_ = plans.forward;
    inversePlan_ = plans.inverse;
}

RealFftDouble::~RealFftDouble() = default;

void RealFftDouble::forward(double* buffer)
{
    fftw_execute_dft_r2c(static_cast<fftw_plan>(forwardPlan_), buffer,
                         reinterpret_cast<fftw_complex*>(complex_.data()));
    pack(complex_.data(), buffer, size_);
}

void RealFftDouble::inverse(double* buffer)
{
    unpack(buffer, complex_.data(), size_);
    fftw_execute_dft_c2r(static_cast<fftw_plan>(inversePlan_), reinterpret_cast<fftw_complex*>(complex_.data()),
                         buffer);
    const double scale = 1.0 / size_;
    for (int32_t i = 0; i < size_; ++i)
        buffer[i] *= scale;
}

// Lags are circular and not normalised: 1, 2, 0, 0 becomes 5, 2, 0, 2, where index 3 is lag -1.
// For true lags up to p, the caller must leave at least p zeros behind the data.
void RealFftDouble::autocorrelateInPlace(double* buffer)
{
    forward(buffer);
    buffer[0] *= buffer[0];
    for (int32_t k = 1; k < size_ / 2; ++k) {
        buffer[2 * k - 1] = buffer[2 * k - 1] * buffer[2 * k - 1] + buffer[2 * k] * buffer[2 * k];
        buffer[2 * k] = 0.0;
    }
    buffer[size_ - 1] *= buffer[size_ - 1];
    inverse(buffer);
}
