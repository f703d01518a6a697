#include "hugepageallocator.h"

#include <QFile>
#include <QtTest>

#include <cerrno>
#include <cstdint>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr size_t kHuge = HugePageMemory::hugePageBytes;
constexpr size_t kMapped = HugePageMemory::mappedBytes;

using Values = std::vector<double, HugePageAllocator<double>>;

// The flags the kernel lists for the mapping that holds `address` ("hg": huge pages advised).
QByteArrayList vmFlagsAt(const void* address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = quintptr(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        bool ok = false;
        bool endOk = false;
        // A mapping's first line: "start-end perms offset ...", in hexadecimal.
        const quintptr start = dash > 0 && space > dash ? line.left(dash).toULongLong(&ok, 16) : 0;
        const quintptr end = ok ? line.mid(dash + 1, space - dash - 1).toULongLong(&endOk, 16) : 0;
        if (ok && endOk)
            inside = start <= at && at < end;
        else if (inside && line.startsWith("VmFlags:")) {
            return line.mid(8).simplified().split(' ');
        }
    }
    return {};
}

bool hugePagesBuiltIn()
{
    return QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
}

// True while `address` lies in a mapping of this process.
bool mapped(const void* address)
{
    const auto page = quintptr(address) / quintptr(sysconf(_SC_PAGESIZE)) * quintptr(sysconf(_SC_PAGESIZE));
    return msync(reinterpret_cast<void*>(page), 1, MS_ASYNC) == 0 || errno != ENOMEM;
}

// Pages wholly inside [block, block + bytes) that are not resident.
int pagesNotResident(const void* block, size_t bytes)
{
    const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr first = (quintptr(block) + page - 1) / page * page;
    const quintptr end = (quintptr(block) + bytes) / page * page;
    if (end <= first)
        return 0;
    std::vector<unsigned char> resident((end - first) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0)
        return -1;
    int missing = 0;
    for (unsigned char flags : resident)
        missing += (flags & 1) ? 0 : 1;
    return missing;
}

// The process's address space in bytes ("VmSize" of /proc/self/status); 0 where it is not told.
size_t addressSpaceBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return size_t(line.mid(7).simplified().split(' ').value(0).toULongLong()) * 1024;
    }
    return 0;
}

// Holds the process's address space to `bytes` more than it takes now, while it lives.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(size_t bytes)
    {
        const size_t now = addressSpaceBytes();
        m_set = now > 0 && getrlimit(RLIMIT_AS, &m_previous) == 0;
        rlimit tight = m_previous;
        tight.rlim_cur = now + bytes;
        m_set = m_set && (m_previous.rlim_max == RLIM_INFINITY || tight.rlim_cur <= m_previous.rlim_max)
                && setrlimit(RLIMIT_AS, &tight) == 0;
    }
    ~AddressSpaceLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_AS, &m_previous);
    }
    bool isSet() const { return m_set; }

private:
    rlimit m_previous {};
    bool m_set = false;
};

}

// Memory for large sample arrays: from 64 KB on it is mapped on its own and left out of child
// processes, from 2 MB on a 2 MB boundary with huge pages advised over the whole 2 MB pages only,
// below that it comes from the heap; either way it holds what is written to it, can be made
// resident ahead of its first writes without changing it, and is given back whole.
class TestHugePageAllocator : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void blocksOfEachSize_data();
    void blocksOfEachSize();
    void vectorGrowsAcrossTheThreshold();
    void blockWithoutRoomToAlign();
};

void TestHugePageAllocator::blocksOfEachSize_data()
{
    QTest::addColumn<qulonglong>("bytes");
    QTest::newRow("one value") << qulonglong(8);
    QTest::newRow("just below 64 KB") << qulonglong(kMapped - 8);
    QTest::newRow("64 KB, mapped") << qulonglong(kMapped);
    QTest::newRow("sample numbers of a full chunk, 400 KB") << qulonglong(99968 * 4);
    QTest::newRow("just below 2 MB") << qulonglong(kHuge - 8);
    QTest::newRow("exactly 2 MB") << qulonglong(kHuge);
    QTest::newRow("full vector chunk, 2.3 MB") << qulonglong(99968 * 3 * 8);
    QTest::newRow("three huge pages and a tail not page-sized") << qulonglong(3 * kHuge + 4100);
}

void TestHugePageAllocator::blocksOfEachSize()
{
    QFETCH(qulonglong, bytes);
    const bool large = bytes >= kHuge;
    const bool ownMapping = bytes >= kMapped;
    const size_t count = size_t(bytes) / sizeof(quint32);
    auto* block = static_cast<quint32*>(HugePageMemory::allocate(size_t(bytes)));
    QVERIFY(block);
    if (large)
        QCOMPARE(quintptr(block) % kHuge, quintptr(0));
    QCOMPARE(HugePageMemory::advisedBytes(size_t(bytes)), size_t(bytes) / kHuge * kHuge);

    // Made resident before anything is written: every whole page, huge or not; a mapped block
    // still reads as zeros.
    HugePageMemory::populate(block, size_t(bytes));
    QCOMPARE(pagesNotResident(block, size_t(bytes)), 0);
    if (large)
        QCOMPARE(block[count / 2], quint32(0));

    // Every byte up to the last one is there and holds what was written, across the huge pages
    // and the tail, also when the block is made resident again after the writes.
    for (size_t i = 0; i < count; ++i)
        block[i] = quint32(i * 2654435761u);
    HugePageMemory::populate(block, size_t(bytes));
    // Also the way of kernels that cannot be asked to make pages resident.
    HugePageMemory::touchPages(block, size_t(bytes));
    for (size_t i = 0; i < count; ++i) {
        if (block[i] != quint32(i * 2654435761u))
            QFAIL(qPrintable(QString("value %1 changed").arg(i)));
    }
    auto* const bytesOfBlock = reinterpret_cast<unsigned char*>(block);
    bytesOfBlock[bytes - 1] = 0xa5;
    QCOMPARE(bytesOfBlock[bytes - 1], 0xa5);

    // A block mapped on its own is not handed to child processes, whatever its pages.
    if (ownMapping)
        QVERIFY(vmFlagsAt(block).contains("dc"));
    if (large && hugePagesBuiltIn()) {
        // Advised over the whole 2 MB pages; the tail keeps ordinary pages.
        QVERIFY(vmFlagsAt(block).contains("hg"));
        QVERIFY(vmFlagsAt(bytesOfBlock + HugePageMemory::advisedBytes(size_t(bytes)) - 1).contains("hg"));
        if (bytes % kHuge != 0)
            QVERIFY(!vmFlagsAt(bytesOfBlock + HugePageMemory::advisedBytes(size_t(bytes))).contains("hg"));
    }
    HugePageMemory::release(block, size_t(bytes));
    // A mapped block is unmapped to its last page.
    if (ownMapping) {
        QVERIFY(!mapped(block));
        QVERIFY(!mapped(bytesOfBlock + bytes - 1));
    }
    HugePageMemory::release(nullptr, size_t(bytes));
}

void TestHugePageAllocator::vectorGrowsAcrossTheThreshold()
{
    // Grown one value at a time from the heap to several huge pages: every reallocation moves the
    // values over whole, from either kind of block to the other.
    Values values;
    constexpr size_t total = 3 * kHuge / sizeof(double) + 1000;
    for (size_t i = 0; i < total; ++i)
        values.push_back(double(i) * 0.5);
    QVERIFY(values.capacity() * sizeof(double) >= kHuge);
    QCOMPARE(quintptr(values.data()) % kHuge, quintptr(0));
    for (size_t i = 0; i < total; ++i) {
        if (values[i] != double(i) * 0.5)
            QFAIL(qPrintable(QString("value %1 changed").arg(i)));
    }

    // Copies take their own block; shrinking back below 2 MB returns to the heap.
    const Values copy = values;
    QVERIFY(copy == values);
    QVERIFY(copy.data() != values.data());
    const void* large = values.data();
    values.resize(1000);
    values.shrink_to_fit();
    QVERIFY(!mapped(large));
    QCOMPARE(values.size(), size_t(1000));
    QCOMPARE(values.back(), 999 * 0.5);
    QCOMPARE(copy.back(), double(total - 1) * 0.5);

    // Other element types share the allocator.
    std::vector<quint32, HugePageAllocator<quint32>> numbers(kHuge / sizeof(quint32), 7u);
    QCOMPARE(quintptr(numbers.data()) % kHuge, quintptr(0));
    QCOMPARE(numbers.back(), 7u);
}

void TestHugePageAllocator::blockWithoutRoomToAlign()
{
    // The process may map the block but not the extra huge page an aligned block takes: the block
    // still comes, unaligned, and the lack is logged with the bytes asked for.
    const size_t bytes = 8 * kHuge;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No room to align a block of 16777216 bytes"));
    void* block = nullptr;
    {
        AddressSpaceLimit limit(bytes + kHuge / 2);
        QVERIFY(limit.isSet());
        try {
            block = HugePageMemory::allocate(bytes);
        } catch (const std::bad_alloc&) {
        }
    }
    QVERIFY(block);
    auto* values = static_cast<unsigned char*>(block);
    values[0] = 1;
    values[bytes - 1] = 2;
    QCOMPARE(values[0] + values[bytes - 1], 3);
    QVERIFY(vmFlagsAt(block).contains("dc"));
    HugePageMemory::release(block, bytes);
    QVERIFY(!mapped(block));
    QVERIFY(!mapped(values + bytes - 1));
}

QTEST_GUILESS_MAIN(TestHugePageAllocator)
#include "tst_hugepageallocator.moc"
