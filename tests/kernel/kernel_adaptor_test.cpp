#include <gtest/gtest.h>

#include <hidapi/hidapi.h>

#include <QCoreApplication>
#include <thread>

#include "kernel_adaptor.h"

namespace velmora::testing {
namespace {

class KernelAdaptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QString why = KernelAdaptorBed::unavailableReason(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        bed = std::make_unique<KernelAdaptorBed>();
    }
    std::unique_ptr<KernelAdaptorBed> bed;
};

TEST_F(KernelAdaptorTest, Smoke) {
    int argc = 1;
    char name[] = "t";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    bed->plug();
    system("ls -laR $UMOCKDEV_DIR/dev $UMOCKDEV_DIR/ioctl 2>&1 | head -30");
    hid_init();
    hid_device_info* list = hid_enumerate(0, 0);
    ASSERT_NE(list, nullptr);
    printf("path %s vid %04x pid %04x product %ls\n", list->path, list->vendor_id, list->product_id,
           list->product_string ? list->product_string : L"(null)");
    hid_device* d = hid_open_path(list->path);
    if (!d) printf("open error: %ls\n", hid_error(nullptr));
    ASSERT_NE(d, nullptr);
    unsigned char report[65] = {1, 0xA5, 0x00, 0xFF, 0x5A};
    EXPECT_EQ(hid_write(d, report, 65), 65);
    unsigned char in[65] = {};
    int n = hid_read_timeout(d, in, 65, 200);
    printf("read %d: %02x %02x %02x %02x %02x\n", n, in[0], in[1], in[2], in[3], in[4]);
    n = hid_read_timeout(d, in, 65, 50);
    printf("read %d\n", n);
    hid_close(d);
    hid_free_enumeration(list);
}

}  // namespace
}  // namespace velmora::testing
