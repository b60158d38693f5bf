/*
 * Holds the C library's error codes together from three sides: the table in its header, the C++
 * library's ErrorCode objects and the published list. One test sorts the ids into those shared
 * with C++ and those of the C library alone, and checks that the macro names follow from the ids.
 * The other searches the C sources for ids written out as literals instead of by macro.
 */
#include "quarvelClientC/util/errorCodes.h"

#include "quarvelClient/util/ErrorCode.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

using namespace org::quarvel::util;
using testing::IsEmpty;

namespace {

// The macro is expanded once for each code and yields its name as text together with the id that
// the name stands for.
const std::pair<const char *, const char *> everyId[] = {
#define NAME_AND_ID(name) {#name, name},
    QUARVEL_ERROR_CODES(NAME_AND_ID)
#undef NAME_AND_ID
};

// Takes the part of each line before the first colon, or the whole line if it has none. A file
// that cannot be opened gives an empty set, on which the checks for the shared ids fail.
std::set<std::string> publishedIds()
{
    std::ifstream published(ERROR_CODES_FILE);
    std::set<std::string> ids;
    for (std::string line; std::getline(published, line);)
        ids.insert(line.substr(0, line.find(':')));
    return ids;
}

} // namespace

// The C++ library translates by these texts, so each must be the table's own.
TEST(ErrorCodes, AreThoseOfTheCppTableOrListedAsTheLibrarysOwn)
{
    const std::pair<const char *, const ErrorCode *> shared[] = {
        {QUARVEL_ERR_COMMUNICATION_NO_CONNECTION, &COMMUNICATION_NO_CONNECTION},
        {QUARVEL_ERR_COMMUNICATION_RESPONSE_TIMEOUT, &COMMUNICATION_RESPONSE_TIMEOUT},
        {QUARVEL_ERR_RESOURCE_OUT_OF_MEMORY, &RESOURCE_OUT_OF_MEMORY},
        {QUARVEL_ERR_RESOURCE_TOO_MANY_THREADS, &RESOURCE_TOO_MANY_THREADS},
        {QUARVEL_ERR_USER_CONFIGURATION, &USER_CONFIGURATION},
        {QUARVEL_ERR_USER_CONNECT, &USER_CONNECT},
        {QUARVEL_ERR_USER_ILLEGAL_ARGUMENT, &USER_ILLEGAL_ARGUMENT},
        {QUARVEL_ERR_USER_NOT_CONNECTED, &USER_NOT_CONNECTED},
        {QUARVEL_ERR_USER_WRONG_API_USAGE, &USER_WRONG_API_USAGE},
    };
    const std::set<std::string> cOnly{"resource.exhaust", "user.illegalargument", "user.internal",
                                      "user.response"};

    std::set<std::string> cIds;
    for (const auto &[name, id] : everyId) {
        EXPECT_TRUE(cIds.insert(id).second) << name << " repeats " << id;
        // Puts "_" in place of a dot and in front of a capital: "user.illegalArgument" becomes
        // "user_illegal_Argument" and then USER_ILLEGAL_ARGUMENT, while "user.illegalargument"
        // gives USER_ILLEGALARGUMENT.
        std::string derived = std::regex_replace(id, std::regex("[.]|(?=[A-Z])"), "_");
        std::transform(derived.begin(), derived.end(), derived.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        EXPECT_EQ(name, "QUARVEL_ERR_" + derived);
    }
    std::set<std::string> published = publishedIds();
    for (const auto &[id, code] : shared) {
        EXPECT_EQ(id, code->errorCode);
        EXPECT_EQ(published.count(id), 1u) << id;
        cIds.erase(id);
    }
    // The shared ids have been erased, so a new code fails here until it is entered in one of the
    // two lists.
    EXPECT_EQ(cIds, cOnly);
    for (const std::string &id : cOnly)
        EXPECT_EQ(published.count(id), 0u) << id;
}

TEST(ErrorCodes, AreRaisedByNameOnly)
{
    // Matches a quoted id such as "user.connect" wherever it stands in a line, comments included.
    const std::regex literal(R"("(communication|resource|user|internal)\.[A-Za-z.]+")");
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(C_SOURCE_DIR)) {
        // The header that defines the ids is the one place where they may be spelled out.
        if (entry.path().filename() == "errorCodes.h" || !entry.is_regular_file())
            continue;
        std::ifstream source(entry.path());
        int number = 0;
        for (std::string line; std::getline(source, line);) {
            number++;
            if (std::regex_search(line, literal))
                found.push_back(entry.path().filename().string() + ":" + std::to_string(number));
        }
    }
    EXPECT_THAT(found, IsEmpty());
}
