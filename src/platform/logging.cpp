#include "logging.h"

void Logging::install()
{
    qSetMessagePattern(QString::fromLatin1(messagePattern()));
}

const char *Logging::messagePattern()
{
    return "%{time yyyy-MM-dd hh:mm:ss.zzz} [%{threadid}] "
           "%{if-debug}TRACE%{endif}%{if-info}INFO %{endif}%{if-warning}WARN %{endif}"
           "%{if-critical}ERROR%{endif}%{if-fatal}FATAL%{endif} %{category} - %{message}";
}
