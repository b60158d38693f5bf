/*
 * Recognises setting names whose values are secret, and turns message bytes into readable text
 * with the secrets masked. For a dump the readable text is copied once; the search passes read the
 * untouched text and blank bytes only in the copy, so that one pass cannot hide a match from the
 * next. A last step writes the copy out with a mask for each blanked run. Text and copy must
 * therefore keep the same byte positions throughout.
 */
#include "quarvelClientC/util/secrets.h"

#include "quarvelClientC/util/internal.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The markers below overwrite secret bytes with NUL in "marks", a copy of the readable "text". */

bool isSecretKey(const char *key)
{
    static const char *const words[] = {"passwd", "password", "secret", "sessionId", "credential"};
    for (size_t i = 0; key != NULL && i < sizeof words / sizeof *words; i++) {
        /* Matches anywhere in the key and in either case, so dbPassword counts as well. */
        if (strcasestr(key, words[i]) != NULL)
            return true;
    }
    return false;
}

static void mark(const char *text, char *marks, const char *from, const char *to)
{
    memset(marks + (from - text), '\0', (size_t)(to - from));
}

/* Reaches to the last end tag, since a password may itself look like one. */
static void markElement(const char *text, char *marks, const char *startTag, const char *tagEnd,
                        const char *endTag)
{
    const char *from = strstr(text, startTag);
    if (from == NULL || (from = strstr(from, tagEnd)) == NULL)
        return;
    from += strlen(tagEnd);
    /* Without an end tag, everything up to the end of the text is masked. */
    const char *to = from + strlen(from);
    for (const char *hit = from; (hit = strstr(hit, endTag)) != NULL; hit++)
        to = hit;
    mark(text, marks, from, to);
}

static void markSessionAttributes(const char *text, char *marks)
{
    /* The first letter is left out because its case differs between the names. */
    static const char name[] = "essionId"; /* sessionId, secretSessionId, ... */
    for (const char *at = text; (at = strstr(at, name)) != NULL;) {
        at += strlen(name);
        at += strspn(at, " \t\r\n=");
        if (*at != '\'' && *at != '"')
            continue;
        /* Gives the end of the text when the closing quote is missing. */
        const char *end = strchrnul(at + 1, *at);
        mark(text, marks, at + 1, end);
        at = end;
    }
}

static void markOccurrences(const char *text, char *marks, const char *secret)
{
    size_t length = strlen(secret);
    /* An empty secret would match at every position without advancing. */
    for (const char *hit = text; length > 0 && (hit = strstr(hit, secret)) != NULL; hit += length)
        mark(text, marks, hit, hit + length);
}

/* Each run of marked bytes becomes one mask, so that the secret's length does not show either. */
static char *replaceMarks(const char *marks, size_t len)
{
    char *masked = NULL;
    size_t size;
    FILE *out = open_memstream(&masked, &size);
    if (out == NULL)
        return NULL;
    for (size_t i = 0; i < len; i++) {
        if (marks[i] != '\0')
            fputc(marks[i], out);
        else if (i == 0 || marks[i - 1] != '\0')
            fputs(SECRET_MASK, out);
    }
    fclose(out);
    return masked;
}

char *toMaskedDump(const char *data, size_t len, const char *sessionId)
{
    if (data == NULL)
        return strcpyAlloc("");
    char *text = toReadableDump(data, len);
    char *marks = strcpyAlloc(text);
    char *masked = NULL;
    if (marks != NULL) {
        markElement(text, marks, "<securityService", ">", "</securityService");
        markElement(text, marks, "<passwd", ">", "</passwd");
        markElement(text, marks, "&lt;passwd", "&gt;", "&lt;/passwd");
        markSessionAttributes(text, marks);
        markOccurrences(text, marks, orEmpty(sessionId));
        /* The marks now contain NULs, so their length must come from len. */
        masked = replaceMarks(marks, len);
    }
    free(marks);
    free(text);
    return masked;
}
