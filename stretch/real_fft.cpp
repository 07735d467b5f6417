#include "stretch/real_fft.h"

#include <cmath>
#include <mutex>

#include <fftw3.h>

namespace {

std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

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

const unsigned planFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;

} // namespace

int32_t powerOfTwoAtLeast(int32_t n, int32_t least)
{
    int32_t size = least;
    while (size < n)
        size *= 2;
    return size;
}

RealFft::RealFft(int32_t size) : order_(orderOf(size)), size_(size), complex_(size_t(size) + 2)
{
    std::vector<float> scratch(static_cast<size_t>(size));
    std::lock_guard<std::mutex> hold(plannerLock());
    auto* bins = reinterpret_cast<fftwf_complex*>(complex_.data());
    forwardPlan_ = fftwf_plan_dft_r2c_1d(size, scratch.data(), bins, planFlags);
    inversePlan_ = fftwf_plan_dft_c2r_1d(size, bins, scratch.data(), planFlags);
    if (!forwardPlan_ || !inversePlan_)
        throw -1;
}

RealFft::~RealFft()
{
    std::lock_guard<std::mutex> hold(plannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan_));
    fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan_));
}

void RealFft::forward(float* buffer)
{
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forwardPlan_), buffer,
                          reinterpret_cast<fftwf_complex*>(complex_.data()));
    pack(complex_.data(), buffer, size_);
}

void RealFft::inverse(float* buffer)
{
    unpack(buffer, complex_.data(), size_);
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inversePlan_), reinterpret_cast<fftwf_complex*>(complex_.data()),
                          buffer);
    const float scale = 1.0f / float(size_);
    for (int32_t i = 0; i < size_; ++i)
        buffer[i] *= scale;
}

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
        float ar = a[2 * k - 1], ai = -a[2 * k], br = b[2 * k - 1], bi = b[2 * k];
        b[2 * k - 1] = ar * br - ai * bi;
        b[2 * k] = ar * bi + ai * br;
    }
    b[size_ - 1] *= a[size_ - 1];
    inverse(b);
}

RealFftDouble::RealFftDouble(int32_t size) : size_(size), complex_(size_t(size) + 2)
{
    std::vector<double> scratch(static_cast<size_t>(size));
    std::lock_guard<std::mutex> hold(plannerLock());
    auto* bins = reinterpret_cast<fftw_complex*>(complex_.data());
    forwardPlan_ = fftw_plan_dft_r2c_1d(size, scratch.data(), bins, planFlags);
    inversePlan_ = fftw_plan_dft_c2r_1d(size, bins, scratch.data(), planFlags);
    if (!forwardPlan_ || !inversePlan_)
        throw -1;
}

RealFftDouble::~RealFftDouble()
{
    std::lock_guard<std::mutex> hold(plannerLock());
    fftw_destroy_plan(static_cast<fftw_plan>(forwardPlan_));
    fftw_destroy_plan(static_cast<fftw_plan>(inversePlan_));
}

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
