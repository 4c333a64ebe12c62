// media: reads how many whole numbers follow, then the numbers, prompting "nr=" before each,
// and writes "Media aritmetica=" with the mean of those greater than zero.
//
// A read that fails leaves 0 (or the nearest bound when the number is out of range) and every
// later read takes nothing, so the zeros the table and the count start with stand in for what
// was never read. At most ten numbers are read: a larger count is taken as ten. The sum is kept
// in 64 bits, so ten values of any size cannot overflow it.
//
// Output that cannot be written is the one failure reported: once the stream has failed it
// stays failed, so a single check after the last write sees a failure at any point of the run.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>

int main()
{
    int a[10] = {};
    int i = 0;
    int n = 0;
    std::int64_t suma = 0;
    int k = 0;

    std::cin >> n;
    if (n > 10) {
        n = 10;
    }
    for (i = 0; i < n; i++) {
        std::cout << "nr=";
        std::cin >> a[i];
        if (a[i] > 0) {
            suma += a[i];
            k++;
        }
    }
    // Divided in double precision and rounded once to float; with no positive value this is 0/0.
    std::cout << "Media aritmetica=" << static_cast<float>(static_cast<double>(suma) / k);
    if (!std::cout.flush()) {
        std::cerr << "media: cannot write output: " << std::strerror(errno) << '\n';
        return 1;
    }
    return 0;
}
