#include "platform/SecretStore.h"
#include "support/TempHome.h"
#include "support/TestSessionBus.h"

#include <gtest/gtest.h>

namespace {

using SecretStoreTest = TempHomeTest;

TEST_F(SecretStoreTest, ItemsAreStoredUpdatedListedAndRemovedByServiceAndAccount)
{
    TestSessionBus bus(true);
    if (!bus.isReady())
        GTEST_SKIP() << bus.failure().toStdString();

    // Secrets are bytes: not UTF-8, with a NUL inside.
    const QByteArray secret("\xff\x00pass", 6);
    ASSERT_EQ(SecretStore::store("com.velmora.test", "alice", secret), SecretStore::Success);
    ASSERT_EQ(SecretStore::store("com.velmora.test", "bob", "one"), SecretStore::Success);
    ASSERT_EQ(SecretStore::store("com.velmora.test", "bob", "two"), SecretStore::Success); // updated in place
    ASSERT_EQ(SecretStore::store("com.velmora.other", "alice", "elsewhere"), SecretStore::Success);

    const SecretStore::LookupResult alice = SecretStore::find("com.velmora.test", "alice");
    EXPECT_EQ(alice.status, SecretStore::Success);
    EXPECT_EQ(alice.secret, secret);
    EXPECT_EQ(SecretStore::find("com.velmora.test", "bob").secret, QByteArray("two"));

    SecretStore::AccountsResult listed = SecretStore::accounts("com.velmora.test");
    EXPECT_EQ(listed.status, SecretStore::Success);
    listed.accounts.sort();
    EXPECT_EQ(listed.accounts, QStringList({"alice", "bob"}));

    EXPECT_EQ(SecretStore::remove("com.velmora.test", "alice"), SecretStore::Success);
    EXPECT_EQ(SecretStore::remove("com.velmora.test", "alice"), SecretStore::ItemNotFound);
    EXPECT_EQ(SecretStore::find("com.velmora.test", "alice").status, SecretStore::ItemNotFound);
    EXPECT_EQ(SecretStore::removeAll("com.velmora.test"), SecretStore::Success);
    EXPECT_EQ(SecretStore::accounts("com.velmora.test").status, SecretStore::ItemNotFound);
    EXPECT_EQ(SecretStore::removeAll("com.velmora.test"), SecretStore::ItemNotFound);
    // Another service's item is untouched.
    EXPECT_EQ(SecretStore::find("com.velmora.other", "alice").secret, QByteArray("elsewhere"));

    EXPECT_EQ(SecretStore::store("", "alice", "x"), SecretStore::InvalidParameters);
    EXPECT_EQ(SecretStore::find("com.velmora.test", "").status, SecretStore::InvalidParameters);
}

TEST_F(SecretStoreTest, WithoutASecretServiceEveryCallSaysSoInLibsecretsWords)
{
    TestSessionBus bareBus(false);
    if (!bareBus.isReady())
        GTEST_SKIP() << bareBus.failure().toStdString();

    const int status = SecretStore::store("com.velmora.test", "alice", "secret");
    EXPECT_EQ(status, SecretStore::NotAvailable);
    EXPECT_EQ(SecretStore::find("com.velmora.test", "alice").status, SecretStore::NotAvailable);
    EXPECT_EQ(SecretStore::accounts("com.velmora.test").status, SecretStore::NotAvailable);

    // The text names the cause and carries libsecret's own message of that failure...
    const QString text = SecretStore::describe(status);
    EXPECT_TRUE(text.startsWith("no Secret Service")) << text.toStdString();
    EXPECT_TRUE(text.contains(" (")) << text.toStdString();
    // ...but never an earlier call's message for a failure that had none.
    EXPECT_EQ(SecretStore::remove("", "alice"), SecretStore::InvalidParameters);
    EXPECT_EQ(SecretStore::describe(SecretStore::InvalidParameters),
              QString("the request to the desktop's keyring was not valid"));
}

} // namespace
