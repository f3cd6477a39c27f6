// Decoding cost of firmware packages, as ratios measured in one run:
//   decode_1mib       DecodePackage of a 1 MiB package (hex text in CR LF lines) against the floor
//                     of the work it cannot avoid: LibTomCrypt's AES-256-EAX decryption plus MD5
//                     over the same bytes;
//   decode_4mib_1mib  a 4 MiB package against the 1 MiB one (linear growth gives 4).
// Times are the thread's CPU time, best of several rounds. Always exits 0.

#include <time.h>
#include <tomcrypt.h>

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "firmware/hex.h"
#include "firmware/package.h"

namespace {

// CPU time of this thread (user and kernel): other work on a busy machine does not count.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(const std::function<void()>& work) {
    const double start = threadSeconds();
    work();
    return threadSeconds() - start;
}

// A package of about `bytes` bytes: two images as hex text in lines of 32 bytes (66 characters).
QByteArray makePackage(qsizetype bytes, const QString& version) {
    std::mt19937 random(11);
    const qsizetype imageBytes = bytes * 32 / 66;
    QByteArray image1(imageBytes * 3 / 4, '\0');
    QByteArray image2(imageBytes - image1.size(), '\0');
    for (auto& c : image1) c = static_cast<char>(random());
    for (auto& c : image2) c = static_cast<char>(random());
    return velmora::BuildPackage(velmora::BytesToHexLines(image1, 32),
                                 velmora::BytesToHexLines(image2, 32), version)
        .value();
}

bool decodes(const QByteArray& package, const QString& version) {
    return std::holds_alternative<velmora::DecodedImages>(velmora::DecodePackage(package, version));
}

// What any decoder must do: decrypt every byte with AES-256-EAX and hash every byte with MD5.
void floorWork(const QByteArray& package, QByteArray& out) {
    const int aes = register_cipher(&aes_desc);
    const int md5 = register_hash(&md5_desc);
    unsigned char key[32] = {'1'};
    unsigned char nonce[32] = {'q'};
    eax_state state;
    eax_init(&state, aes, key, sizeof key, nonce, sizeof nonce, nullptr, 0);
    eax_decrypt(&state, reinterpret_cast<const unsigned char*>(package.constData()),
                reinterpret_cast<unsigned char*>(out.data()),
                static_cast<unsigned long>(package.size()));
    unsigned char digest[16];
    unsigned long digestLength = sizeof digest;
    hash_memory(md5, reinterpret_cast<const unsigned char*>(out.constData()),
                static_cast<unsigned long>(out.size()), digest, &digestLength);
}

void report(const char* name, double ratio, double target) {
    std::printf("%s: ratio %.2f to floor (target <= %.2f)\n", name, ratio, target);
}

}  // namespace

int main() {
    const QString version = QStringLiteral("1.3");
    const QByteArray small = makePackage(1 << 20, version);
    const QByteArray large = makePackage(4 << 20, version);
    if (!decodes(small, version) || !decodes(large, version)) {
        std::printf("bench_decode: the generated packages do not decode\n");
        return 0;
    }

    // Rounds alternate between the three measurements so that load from elsewhere on the machine
    // falls on all of them alike; the best round of each counts.
    QByteArray out(small.size(), '\0');
    double floor = 1e30;
    double decodeSmall = 1e30;
    double decodeLarge = 1e30;
    for (int round = 0; round < 15; ++round) {
        floor = std::min(floor, seconds([&] { floorWork(small, out); }));
        decodeSmall = std::min(decodeSmall, seconds([&] { decodes(small, version); }));
        decodeLarge = std::min(decodeLarge, seconds([&] { decodes(large, version); }));
    }

    std::printf("CPU time: decode 1 MiB %.2f ms, floor %.2f ms; decode 4 MiB %.2f ms\n",
                decodeSmall * 1e3, floor * 1e3, decodeLarge * 1e3);
    report("decode_1mib", decodeSmall / floor, 1.05);
    report("decode_4mib_1mib", decodeLarge / decodeSmall, 4.4);
    return 0;
}
