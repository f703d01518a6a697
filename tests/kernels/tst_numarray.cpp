/*
 * Exercises the kernels' array type by writing sizes directly into small arrays, calling
 * ensureNumArrayCapacity and then reading capacity, ownership and contents. The order matters: the
 * needed count comes from the sizes, so they are set first, and the call's second argument says
 * how many old elements to carry over. Tests that need an array create and release their own, so
 * none depends on another. The last tests compare the non-finite constants bit by bit and check
 * the functions that recognise them.
 */
#include "nonfinite.h"
#include "numarray.h"

#include <QtTest>

#include <cfloat>
#include <cstdint>
#include <cstring>

// The kernels' array type: growth rule, kept elements, ownership; the non-finite constants.
class TestNumArray : public QObject
{
    Q_OBJECT

private slots:
    // A new array has its dimensions but no block: sizes and capacity are 0 and elements is null,
    // yet ownsElements is already true.
    void initGivesEmptyArray()
    {
        NumArray* a = nullptr;
        initNumArray(&a, 2);
        QVERIFY(a);
        QCOMPARE(a->dimensionCount, 2);
        QCOMPARE(a->sizes[0], 0);
        QCOMPARE(a->sizes[1], 0);
        QCOMPARE(a->capacity, 0);
        QVERIFY(!a->elements);
        QVERIFY(a->ownsElements);
        QCOMPARE(numArrayCount(a), int64_t(0));
        freeNumArray(&a);
        // freeNumArray takes the address of the pointer so that it can null it, which is why a
        // second call meets a null array and not a dangling one.
        QVERIFY(!a);
        freeNumArray(&a); // a null array is left alone
        freeNumArray(nullptr);
    }

    // Capacity is at least 16 and doubles until it holds the count. From 16, a need of 17 gives
    // 32; from 32, the block made for 17, a need of 1000 passes 64, 128, 256 and 512 to reach
    // 1024. An exact fit does not double.
    void growth_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("capacity");
        QTest::newRow("0 to 1") << 0 << 1 << 16;
        QTest::newRow("0 to 16") << 0 << 16 << 16;
        QTest::newRow("16 to 17") << 16 << 17 << 32;
        QTest::newRow("0 to 1000") << 0 << 1000 << 1024;
        QTest::newRow("17 to 1000") << 17 << 1000 << 1024;
        QTest::newRow("1000 to 1025") << 1000 << 1025 << 2048;
    }
    void growth()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, capacity);
        NumArray* a = nullptr;
        createNumArray(&a, 1);
        // With from at 0 nothing is allocated here, so the growth below starts without a block.
        if (from > 0) {
            resizeNumArray(a, {from}, sizeof(double));
            for (int i = 0; i < from; ++i)
                numArrayData<double>(a)[i] = i + 0.5;
        }
        // Writing the size allocates nothing by itself; until the next call returns, the size may
        // exceed the block.
        a->sizes[0] = to;
        ensureNumArrayCapacity(a, from, sizeof(double));
        QCOMPARE(a->capacity, capacity);
        QVERIFY(a->ownsElements);
        const double* d = numArrayData<double>(a);
        for (int i = 0; i < from; ++i)
            QCOMPARE(d[i], i + 0.5);
        for (int i = from; i < capacity; ++i)
            QCOMPARE(d[i], 0.0); // a new block is zero-filled
        freeNumArray(&a);
    }

    // None of these counts exceeds the capacity of 32: 0 × 5000 = 0, 4 × 8 = 32, 3 × 3 = 9 and −4
    // × 8 = −32. One large dimension does not force an allocation when the product is small.
    void unchangedCountsKeepTheBlock_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::newRow("product 0") << 0 << 5000;
        QTest::newRow("equal to capacity") << 4 << 8;
        QTest::newRow("below capacity") << 3 << 3;
        QTest::newRow("negative size") << -4 << 8;
    }
    void unchangedCountsKeepTheBlock()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        NumArray* a = nullptr;
        initNumArray(&a, 2);
        resizeNumArray(a, {4, 8}, sizeof(int32_t));
        QCOMPARE(a->capacity, 32);
        // Marks the last slot of the block. In the rows with a count below 32 it lies outside the
        // counted elements, and it must still survive.
        numArrayData<int32_t>(a)[31] = 7;
        void* block = a->elements;
        a->sizes[0] = rows;
        a->sizes[1] = columns;
        ensureNumArrayCapacity(a, 32, sizeof(int32_t));
        QCOMPARE(a->elements, block);
        QCOMPARE(a->capacity, 32);
        QCOMPARE(numArrayData<int32_t>(a)[31], 7);
        freeNumArray(&a);
    }

    // The element size is a plain byte count: 24 bytes make one record of three doubles, so 16
    // records span 48 doubles. Sizes, capacity and the kept count are in records.
    void recordsOfThreeDoublesSurviveGrowth()
    {
        NumArray* a = nullptr;
        initNumArray(&a, 1);
        resizeNumArray(a, {16}, 24);
        double* d = numArrayData<double>(a);
        for (int i = 0; i < 48; ++i)
            d[i] = i;
        // Fewer kept than present: only the first five records are carried over.
        a->sizes[0] = 40;
        ensureNumArrayCapacity(a, 5, 24);
        QCOMPARE(a->capacity, 64);
        d = numArrayData<double>(a);
        for (int i = 0; i < 15; ++i)
            QCOMPARE(d[i], double(i));
        // Five records end at index 14. The old block held 15 at index 15, so a zero here shows
        // that the sixth record was not copied.
        QCOMPARE(d[15], 0.0);
        // A kept count beyond the old block never reads past it.
        a->sizes[0] = 100;
        ensureNumArrayCapacity(a, 1000, 24);
        QCOMPARE(a->capacity, 128);
        QCOMPARE(numArrayData<double>(a)[14], 14.0);
        freeNumArray(&a);
    }

    // A borrowed block is copied on growth and never freed by the array (ASan reports a free of
    // the stack block otherwise).
    void borrowedBlockIsNeverFreed()
    {
        double borrowed[4] = {1, 2, 3, 4};
        NumArray* a = nullptr;
        initNumArray(&a, 1);
        a->elements = borrowed;
        a->capacity = 4;
        a->sizes[0] = 4;
        a->ownsElements = false;
        // Twenty elements do not fit the borrowed capacity of 4, so growth must allocate, and
        // ownership passes to the new block.
        a->sizes[0] = 20;
        ensureNumArrayCapacity(a, 4, sizeof(double));
        QVERIFY(a->elements != borrowed);
        QVERIFY(a->ownsElements);
        QCOMPARE(numArrayData<double>(a)[3], 4.0);
        QCOMPARE(borrowed[3], 4.0);
        freeNumArray(&a);

        NumArray* b = nullptr;
        initNumArray(&b, 1);
        b->elements = borrowed;
        b->capacity = 4;
        b->ownsElements = false;
        // destroyNumArray takes the pointer itself, so b is not nulled here and must not be used
        // afterwards.
        destroyNumArray(b);
        QCOMPARE(borrowed[0], 1.0);
    }

    void capacitySaturatesBelowTwoToThe31()
    {
        // Only the arithmetic of the rule: a header with a large capacity and a borrowed block
        // that is never touched because the count is not above the capacity.
        NumArray* a = nullptr;
        initNumArray(&a, 2);
        double dummy = 0;
        a->elements = &dummy;
        a->ownsElements = false;
        a->capacity = 2147483647;
        // 65536 × 32767 = 2147418112, which is 65535 below the capacity, so no growth is due.
        a->sizes[0] = 65536;
        a->sizes[1] = 32767;
        ensureNumArrayCapacity(a, 0, 1);
        QCOMPARE(a->elements, static_cast<void*>(&dummy));
        QCOMPARE(numArrayCount(a), int64_t(65536) * 32767);
        // The block is a local variable, so the array lets go of it before being freed.
        a->elements = nullptr;
        freeNumArray(&a);
    }

    void nonFiniteBitPatterns()
    {
        initNonFiniteConstants();
        // Bits are compared because a NaN is unequal even to itself and its sign would go
        // unnoticed. memcpy reads the representation without breaking the aliasing rules.
        auto bits64 = [](double v) { uint64_t b; std::memcpy(&b, &v, 8); return b; };
        auto bits32 = [](float v) { uint32_t b; std::memcpy(&b, &v, 4); return b; };
        QCOMPARE(bits64(numInf), quint64(0x7FF0000000000000ull));
        QCOMPARE(bits64(numMinusInf), quint64(0xFFF0000000000000ull));
        QCOMPARE(bits64(numNaN), quint64(0xFFF8000000000000ull));
        QCOMPARE(bits32(numInfFloat), quint32(0x7F800000u));
        QCOMPARE(bits32(numMinusInfFloat), quint32(0xFF800000u));
        QCOMPARE(bits32(numNaNFloat), quint32(0xFFC00000u));
        QCOMPARE(bits64(quietNaN()), quint64(0xFFF8000000000000ull));
        QCOMPARE(bits64(positiveInfinity()), quint64(0x7FF0000000000000ull));
        QCOMPARE(bits64(negativeInfinity()), quint64(0xFFF0000000000000ull));
        QCOMPARE(bits32(quietNaNFloat()), quint32(0xFFC00000u));
        QCOMPARE(bits32(positiveInfinityFloat()), quint32(0x7F800000u));
        QCOMPARE(bits32(negativeInfinityFloat()), quint32(0xFF800000u));
    }

    void nonFiniteTests_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("infinite");
        QTest::addColumn<bool>("notANumber");
        QTest::newRow("+Inf") << positiveInfinity() << true << false;
        QTest::newRow("-Inf") << negativeInfinity() << true << false;
        QTest::newRow("NaN") << quietNaN() << false << true;
        // On the usual platforms this NaN has a clear sign bit, while quietNaN() has it set; both
        // must be recognised.
        QTest::newRow("positive NaN") << std::numeric_limits<double>::quiet_NaN() << false << true;
        // The largest finite values lie right below the infinities, and the subnormal is the
        // smallest step above zero, so these rows catch a classification that is too wide.
        QTest::newRow("largest double") << DBL_MAX << false << false;
        QTest::newRow("lowest double") << -DBL_MAX << false << false;
        QTest::newRow("subnormal") << 4.9e-324 << false << false;
        QTest::newRow("zero") << 0.0 << false << false;
    }
    void nonFiniteTests()
    {
        QFETCH(double, x);
        QFETCH(bool, infinite);
        QFETCH(bool, notANumber);
        QCOMPARE(isInfinite(x), infinite);
        QCOMPARE(isNotANumber(x), notANumber);
    }
};

// Provides main() without an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestNumArray)
#include "tst_numarray.moc"
