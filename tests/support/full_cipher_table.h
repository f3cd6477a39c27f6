#pragma once
// A crypto library whose cipher table has no room for AES, for the failures of this installation's
// library rather than of a package or an ESC.

#include <tomcrypt.h>

#include <memory>
#include <vector>

namespace velmora::testing {

// Takes AES out of LibTomCrypt's cipher table and fills every free slot with look-alikes, so the
// next registration of AES fails; puts the table back as it was on the way out.
class FullCipherTable {
public:
    FullCipherTable() {
        unregister_cipher(&aes_desc);
        for (unsigned char id = 100;; ++id) {
            auto filler = std::make_unique<ltc_cipher_descriptor>(aes_desc);
            filler->ID = id;  // not byte-equal to any entry, so it takes a slot of its own
            if (register_cipher(filler.get()) == -1) break;
            fillers_.push_back(std::move(filler));
        }
    }
    ~FullCipherTable() {
        for (const auto& filler : fillers_) unregister_cipher(filler.get());
    }
    FullCipherTable(const FullCipherTable&) = delete;
    FullCipherTable& operator=(const FullCipherTable&) = delete;

private:
    std::vector<std::unique_ptr<ltc_cipher_descriptor>> fillers_;
};

}  // namespace velmora::testing
