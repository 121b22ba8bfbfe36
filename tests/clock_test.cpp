// The clock: a replaceable source of now, UTC and local formatting, whole epoch seconds.

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "support/fixed_clock.h"
#include "support/scoped_env.h"
#include "support/scoped_tz.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#endif

namespace {

namespace clock = platform::clock;
using test_support::instant_ms;

TEST(Clock, SourceIsReplaceableAndRestored) {
  {
    test_support::ScopedClock fixed(instant_ms(1000));
    EXPECT_EQ(clock::now(), instant_ms(1000));
  }
  // 2020-01-01T00:00:00Z: the system clock is back.
  EXPECT_GT(clock::epoch_seconds(clock::now()), 1577836800);
}

TEST(Clock, ReadingWhileTheSourceIsReplacedSeesOneWholeSource) {
  // Each source holds its instant on the heap, so a source freed while in use shows.
  const auto source_at = [](std::int64_t ms) -> clock::NowSource {
    return [held = std::make_shared<clock::TimePoint>(instant_ms(ms))] { return *held; };
  };
  clock::set_now_source(source_at(1000));
  std::atomic<bool> done{false};
  std::atomic<int> strange{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        const clock::TimePoint now = clock::now();
        if (now != instant_ms(1000) && now != instant_ms(2000)) ++strange;
      }
    });
  }
  for (int i = 0; i < 20000; ++i) clock::set_now_source(source_at(i % 2 ? 2000 : 1000));
  done = true;
  for (std::thread& reader : readers) reader.join();
  clock::set_now_source({});
  EXPECT_EQ(strange, 0);
}

TEST(Clock, ASourceMayReadAndReplaceTheClock) {
  clock::set_now_source([] {
    clock::set_now_source([] { return instant_ms(5); });
    return clock::now() + std::chrono::milliseconds(1);
  });
  EXPECT_EQ(clock::now(), instant_ms(6));
  EXPECT_EQ(clock::now(), instant_ms(5));
  clock::set_now_source({});
}

TEST(Clock, UtcFormatCutsFractions) {
  // 09:05:07.9 on 2026-03-04 gives the second 07.
  const auto instant = instant_ms(1772615107900);
  EXPECT_EQ(clock::format_utc(instant, "%Y%m%dT%H%M%SZ"), "20260304T090507Z");
  EXPECT_EQ(clock::epoch_seconds(instant), 1772615107);
  EXPECT_EQ(clock::format_utc(instant_ms(0), "%Y-%m-%d %H:%M:%S"), "1970-01-01 00:00:00");
  EXPECT_EQ(clock::format_utc(instant_ms(-1), "%Y-%m-%d %H:%M:%S"), "1969-12-31 23:59:59");
  EXPECT_EQ(clock::epoch_seconds(instant_ms(-1)), -1);
  EXPECT_EQ(clock::format_utc(instant, ""), "");
}

TEST(Clock, UtcFormatIgnoresTheLocalZone) {
  test_support::ScopedTz tz("XYZ-14");
  EXPECT_EQ(clock::format_utc(instant_ms(1772615107900), "%H:%M %z"), "09:05 +0000");
}

TEST(Clock, LocalFormatUsesTheOffsetInForceAtTheInstant) {
  TRELVO_SKIP_WITHOUT_TZ();
  struct Case {
    const char* zone;
    std::int64_t seconds;
    const char* expected;
  };
  const Case cases[] = {
      {"UTC0", 1772615107, "2026-03-04T09:05:07+0000"},
      {"IST-5:30", 1772615107, "2026-03-04T14:35:07+0530"},
      // New York rules: standard time in March before the change, summer time in July.
      {"EST5EDT,M3.2.0,M11.1.0", 1772615107, "2026-03-04T04:05:07-0500"},
      {"EST5EDT,M3.2.0,M11.1.0", 1783155600, "2026-07-04T05:00:00-0400"},
  };
  for (const Case& c : cases) {
    test_support::ScopedEnv tz("TZ", c.zone);
    EXPECT_EQ(clock::format_local(c.seconds, "%Y-%m-%dT%H:%M:%S%z"), c.expected) << c.zone;
  }
  ::tzset();
}

TEST(Clock, LongResultsAreNotCut) {
  const std::string format(300, 'x');
  EXPECT_EQ(clock::format_utc(instant_ms(0), (format + "%Y").c_str()), format + "1970");
}

#ifdef _WIN32
// The Windows clock follows the system's zone and its daylight-saving rules; ctest runs
// this test in China's zone and again under New York's and India's (wine takes TZ for the system's).
TEST(Clock, WindowsLocalTimeFollowsTheSystemZone) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  ::GetDynamicTimeZoneInformation(&zone);
  const std::string zone_name = platform::wide_text::to_utf8(zone.TimeZoneKeyName);
  struct Case {
    const char* zone;
    std::int64_t seconds;
    const char* expected;
  };
  const Case cases[] = {
      {"Eastern Standard Time", 1772615107, "2026-03-04T04:05:07-0500"},
      {"Eastern Standard Time", 1783155600, "2026-07-04T05:00:00-0400"},
      // The hour around each change of 2024.
      {"Eastern Standard Time", 1710053999, "2024-03-10T01:59:59-0500"},
      {"Eastern Standard Time", 1710054000, "2024-03-10T03:00:00-0400"},
      {"Eastern Standard Time", 1730613599, "2024-11-03T01:59:59-0400"},
      {"Eastern Standard Time", 1730613600, "2024-11-03T01:00:00-0500"},
      {"India Standard Time", 1772615107, "2026-03-04T14:35:07+0530"},
      {"India Standard Time", 86400, "1970-01-02T05:30:00+0530"},
      {"China Standard Time", 1783155600, "2026-07-04T17:00:00+0800"},
  };
  bool tested = false;
  for (const Case& c : cases) {
    if (zone_name != c.zone) continue;
    tested = true;
    EXPECT_EQ(clock::format_local(c.seconds, "%Y-%m-%dT%H:%M:%S%z"), c.expected) << c.seconds;
  }
  if (!tested) GTEST_SKIP() << "no case for the zone " << zone_name;
}
#endif

}  // namespace
