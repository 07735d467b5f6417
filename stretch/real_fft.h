#pragma once
// Real FFT of power-of-two size over FFTW, in the library's packed order: X0, Re X1, Im X1,
// ..., Re X(N/2-1), Im X(N/2-1), X(N/2); forward unscaled, inverse scaled by 1/N. Plans are
// made once per size for the process under one lock (FFTW's planner is not thread-safe) and
// shared; each object keeps its own bins, so one object is used by one thread at a time.

#include <cstdint>
#include <vector>

// The smallest power of two not below n, and at least least.
int32_t powerOfTwoAtLeast(int32_t n, int32_t least);

class RealFft {
public:
    explicit RealFft(int32_t size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    void forward(float* buffer);
    void inverse(float* buffer);
    void multiply(const float* h, const float* x, float* out) const;
    void magnitude(const float* x, float* out) const;
    void powerInPlace(float* x) const;
    // b becomes the circular cross-correlation c[k] = sum a[n] b[n+k]; a is left transformed.
    void crossCorrelate(float* a, float* b);

    int32_t order() const { return order_; }
    int32_t size() const { return size_; }

private:
    int32_t order_;
    int32_t size_;
    std::vector<float> complex_; // (N/2 + 1) interleaved complex bins
    void* forwardPlan_;
    void* inversePlan_;
};

class RealFftDouble {
public:
    explicit RealFftDouble(int32_t size);
    ~RealFftDouble();
    RealFftDouble(const RealFftDouble&) = delete;
    RealFftDouble& operator=(const RealFftDouble&) = delete;

    void forward(double* buffer);
    void inverse(double* buffer);
    void autocorrelateInPlace(double* buffer);

    int32_t size() const { return size_; }

private:
    int32_t size_;
    std::vector<double> complex_;
    void* forwardPlan_;
    void* inversePlan_;
};
