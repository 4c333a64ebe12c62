// media: reads how many whole numbers follow, then the numbers, prompting "nr=" before each,
// and writes "Media aritmetica=" with the mean of those greater than zero.
//
// A read that fails leaves 0 (or the nearest bound when the number is out of range) and every
// later read takes nothing, so the zeros the table and the count start with stand in for what
// was never read. At most ten numbers are read: a larger count is taken as ten. The sum is kept
// in 64 bits, so ten values of any size cannot overflow it.
//
// Two failures are reported, each in one line on standard error with the reason the failing call
// gave, and exit status 1. Output that cannot be written ends the run at once: every prompt is
// flushed and checked before the read it asks for. Input that cannot be read (an error of the
// system, not the end of the input or text where a number belongs) is taken for the end of the
// input, so the run goes on to the mean and then reports it. Its reason is kept from the read
// that failed, before a later call can change errno. On LLVM's libc++ alone, a number too long
// even for 64 bits is converted inside the read after the read has failed, and the conversion's
// ERANGE is the reason then given. Each line goes out in one write; if standard error cannot
// take it either, the exit status alone tells of the failure.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>

int main()
{
    constexpr int maxim = 10; // the most numbers a run reads
    int a[maxim] = {};
    int i = 0;
    int n = 0;
    std::int64_t suma = 0;
    int k = 0;
    int e = 0;

    std::cin >> n;
    if (std::ferror(stdin)) {
        e = errno;
    }
    if (n > maxim) {
        n = maxim;
    }
    for (i = 0; i < n; i++) {
        std::cout << "nr=";
        if (!std::cout.flush()) {
            (void)std::fprintf(stderr, "media: cannot write output: %s\n", std::strerror(errno));
            return 1;
        }
        std::cin >> a[i];
        if (e == 0 && std::ferror(stdin)) {
            e = errno;
        }
        if (a[i] > 0) {
            suma += a[i];
            k++;
        }
    }
    // Divided in double precision and rounded once to float; with no positive value this is 0/0.
    std::cout << "Media aritmetica=" << static_cast<float>(static_cast<double>(suma) / k);
    if (!std::cout.flush()) {
        (void)std::fprintf(stderr, "media: cannot write output: %s\n", std::strerror(errno));
        return 1;
    }
    if (std::ferror(stdin)) {
        (void)std::fprintf(stderr, "media: cannot read input: %s\n", std::strerror(e));
        return 1;
    }
    return 0;
}
