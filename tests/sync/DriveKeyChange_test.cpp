#include "DriveHarness.h"

#include "sync/SyncKeyFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorlen;
using vorlen::test::DriveMachine;

// A machine that wrote alone under its own key, then took the other
// machine's key: its state file is written again under the new key, and a
// blob it sends again is sealed anew, so the other machine can read both.
TEST(DriveKeyChange, FilesSealedUnderAReplacedKeyAreWrittenAgain)
{
    QTemporaryDir syncFolder;
    QTemporaryDir stick;
    DriveMachine b(syncFolder.path());
    const auto clip = b.addStoredClip("written alone");
    ASSERT_TRUE(b.pass().exported);
    EXPECT_FALSE(b.pass().exported) << "idle";

    DriveMachine a(syncFolder.path());
    EXPECT_EQ(a.pass().snapshots.unopened().size(), 1);
    const QString keyFile = stick.filePath("key");
    ASSERT_TRUE(SyncKeyFile::exportKey(*a.harness.keychain, PayloadKeys::defaultService(), "pass", keyFile, syncFolder.path(),
        SyncKeyFile::Limits::minimum()));
    ASSERT_TRUE(SyncKeyFile::importKey(*b.harness.keychain, PayloadKeys::defaultService(), "pass", keyFile));

    // Nothing pending, but the state file is under the replaced key.
    EXPECT_TRUE(b.pass().exported);
    // The coordinator sends every clip again after an import; its blob is
    // then sealed anew.
    b.harness.journal->entry(b.harness.clipName(*clip))->setPending(true);
    EXPECT_TRUE(b.pass().exported);

    const test::PassReport atA = a.pass();
    EXPECT_TRUE(atA.snapshots.unopened().isEmpty());
    EXPECT_EQ(atA.blobs.stored.size(), 1);
    EXPECT_EQ(a.harness.vault->payloadData(clip->representations().first().payload).value(), "written alone");
}
