/*
 * Gives the pattern builders a never-matching group in place of an empty list.
 */
#include "fileservices/fspatterncache.h"

QString FSPatternCache::substitute(const QString &alternation)
{
    return alternation.isEmpty() ? QStringLiteral("(?!x)x") : alternation;
}
