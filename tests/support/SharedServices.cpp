#include "support/SharedServices.h"

#include "assistant/AIAssistantManager.h"
#include "assistant/MLXModelManager.h"
#include "settings/CloudStorageDetector.h"
#include "sftp/SFTPConnectionStore.h"
#include "workflows/WorkflowExecutor.h"
#include "workflows/WorkflowStore.h"
#include "workflows/WorkflowToolService.h"

void SharedServices::renewForCurrentHome()
{
    // Work still running for an earlier case finishes with the instances it holds: they stay.
    AIAssistantManager::renewSharedForTesting();
    MLXModelManager::renewSharedForTesting();
    WorkflowExecutor::renewSharedForTesting();
    WorkflowToolService::renewSharedForTesting();
    WorkflowStore::renewSharedForTesting();
    SFTPConnectionStore::shared().loadConnections();
    CloudStorageDetector::shared().detectLocations(/*forceRefresh=*/true);
}
