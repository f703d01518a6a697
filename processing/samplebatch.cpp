/*
 * Hands the gathered samples over in one call, then empties both arrays.
 */
#include "samplebatch.h"

#include "track.h"

void SampleBatch::flushTo(Track* track)
{
    if (track && !m_numbers.isEmpty())
        track->addScalarSamples(m_numbers.constData(), m_values.constData(), m_numbers.size());
    m_numbers.clear();
    m_values.clear();
}
