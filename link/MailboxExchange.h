#pragma once
// MailboxExchange: the detector's tag used as a mailbox, over the reader's transport. It carries
// out the steps of one attempt of a command: the request image written block by block, the
// frame length rewritten into block 3 and the capability container that completes the image,
// the wake (the field off and on again, then the detector's wait), and the answer read group by
// group, with the further groups that a frame answer's length byte asks for. The images and
// the checks are TagMailbox's pure functions.
//
// Whoever runs the steps decides between them: the session switches the field on before the
// first, looks for its detector before the request is written and again after the wake,
// decides whether the answer is checked, checks it and switches the field off. A block write or
// group read that fails a try asks the transport's retry guard before the next.
//
// Threads: one attempt's steps run on one thread, which holds the transport's reader lock
// through each step. The exchange holds no state of its own between steps.

#include "link/ReaderTransport.h"
#include "link/TagMailbox.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

class MailboxExchange {
public:
    // Told after each step of the request and the wake, in the order of Steps.
    using StepDone = std::function<void()>;

    explicit MailboxExchange(ReaderTransport& transport);

    // The steps of one exchange of this image as a progress bar counts them: its blocks, the
    // length rewrite, the capability container, the field off, the field on, the answer read.
    static int Steps(const TagMailbox::RequestImage& image) { return image.lastBlock + 6; }

    // Writes blocks 0..B of the image, then block 3 again with the frame length, then the
    // capability container into block 0. delivered is set when the reader reports the
    // capability container written: the tag holds the whole request from then on. False when a
    // block write failed, or when the capability container could not be sent or its read gave no
    // report (abort, no device); an answer that did not come in time is not needed to go on.
    bool WriteRequest(const TagMailbox::RequestImage& image, bool& delivered, const StepDone& stepDone = {});
    // The field off for the field-off wait, then on again for deviceWaitMs: the detector wakes and
    // takes the request. False when a field switch was not answered.
    bool Wake(int deviceWaitMs, const StepDone& stepDone = {});
    // Reads groups first..last into the answer array (3 leading zero bytes, the tag bytes, one
    // trailing zero byte), which grows to hold group last; the groups before first stay as they
    // were read. False when a group read failed.
    bool ReadAnswerGroups(QByteArray& answer, int first, int last);
    // A frame answer reaches as far as its length byte says: reads the groups past
    // lastGroupRead that it asks for. True when nothing more was to be read; other codes' answers
    // have no further groups.
    bool ReadFurtherGroups(uint32_t code, QByteArray& answer, int lastGroupRead);

private:
    ReaderTransport& m_reader;
};
