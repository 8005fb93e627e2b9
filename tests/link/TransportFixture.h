#pragma once
// A reader transport over the session fixture's simulated dock and detector, without a session:
// the test plays the session's part at the retry guard, which counts how often it is asked and
// answers as told.

#include "SessionFixture.h"

#include "link/ReaderTransport.h"

#include "platform/Event.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

class TransportTest : public SessionTest {
protected:
    using Reports = std::vector<std::vector<uint8_t>>;

    // The transport over the dock, opened unless told otherwise; from here on every output
    // report is recorded.
    void makeTransport(bool open = true)
    {
        HID_DEVICE_INFO info;
        info.path = dock->path();
        info.vendorId = dock->config().vendorId;
        info.productId = dock->config().productId;
        transport = std::make_unique<ReaderTransport>(std::make_unique<HidDevice>(info, station), timings, abort, [this] {
            ++retriesAsked;
            return retryAllowed.load();
        });
        if (open) {
            ASSERT_TRUE(transport->Open());
        }
        dock->clearRecordedOutputReports();
        dock->setRecording(true);
    }

    // An output report as the dock records it: the frame, zeros to the report length.
    static std::vector<uint8_t> Report(std::initializer_list<uint8_t> bytes)
    {
        std::vector<uint8_t> report(64, 0);
        std::copy(bytes.begin(), bytes.end(), report.begin());
        return report;
    }

    Reports reports() const { return dock->recordedOutputReports(); }

    // The tag's memory bytes [from, from + length).
    std::vector<uint8_t> tagBytes(size_t from, size_t length) const
    {
        const auto memory = tag->snapshot();
        return std::vector<uint8_t>(memory.begin() + std::ptrdiff_t(from), memory.begin() + std::ptrdiff_t(from + length));
    }

    // The simulator's timings, a hundred times faster; the transport reads the record live.
    DetectorTimings timings = ScaledTimings(100);
    Event abort;
    std::atomic<int> retriesAsked{0};
    std::atomic<bool> retryAllowed{true};

    std::unique_ptr<ReaderTransport> transport;
};
