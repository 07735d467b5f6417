/*
 * Compiles the listed container instances once for the whole program. The header's extern template
 * lines name the same instances, so both lists must change together or linking can fail.
 */
#include "framework/core/value_collection.h"

template class CmValueCollection<int32_t>;
template class CmValueArray<int32_t>;
template class CmValueList<int32_t>;
template class CmValueCollection<char>;
template class CmValueArray<char>;
template class CmValueCollection<CmValuePair<uint32_t>>;
template class CmValueArray<CmValuePair<uint32_t>>;
template class CmSortedValueArray<CmValuePair<uint32_t>>;
template class CmValueList<CmValuePair<uint32_t>>;
template class CmValueCollection<CmValuePair<int32_t>>;
template class CmValueArray<CmValuePair<int32_t>>;
template class CmSortedValueArray<CmValuePair<int32_t>>;
